// The candidate index of k-way refinement: one treap per receiving part in a shared node pool.
#include "refinement/candidate_index.hpp"

#include <algorithm>

namespace kerfa::refinement {

void CandidateIndex::reset(std::uint64_t parts) {
    nodes_.clear();
    free_nodes_.clear();
    root_.assign(parts, no_node);
}

void CandidateIndex::pull(std::uint32_t t) {
    Node& x = nodes_[t];
    std::uint32_t best = t;
    if (x.left != no_node && better_node(nodes_[x.left].best, best)) {
        best = nodes_[x.left].best;
    }
    if (x.right != no_node && better_node(nodes_[x.right].best, best)) {
        best = nodes_[x.right].best;
    }
    x.best = best;
}

// Recomputes subtree bests from `t` upwards after the value of node `changed` changed (or it
// left). Above a node whose best is the same as before and is not `changed`, nothing can differ:
// every other value in those subtrees is as it was.
void CandidateIndex::fix_up(std::uint32_t t, std::uint32_t changed) {
    while (t != no_node) {
        const std::uint32_t before = nodes_[t].best;
        pull(t);
        if (nodes_[t].best == before && before != changed) {
            return;
        }
        t = nodes_[t].parent;
    }
}

// Puts `child` where `old` hung below `parent` (or at the root of `part`).
void CandidateIndex::replace_child(std::uint64_t part, std::uint32_t parent, std::uint32_t old, std::uint32_t child) {
    if (child != no_node) {
        nodes_[child].parent = parent;
    }
    if (parent == no_node) {
        root_[part] = child;
    } else if (nodes_[parent].left == old) {
        nodes_[parent].left = child;
    } else {
        nodes_[parent].right = child;
    }
}

// Lifts x above its parent, keeping the key order.
void CandidateIndex::rotate_up(std::uint64_t part, std::uint32_t x) {
    const std::uint32_t p = nodes_[x].parent;
    const std::uint32_t g = nodes_[p].parent;
    if (nodes_[p].left == x) {
        nodes_[p].left = nodes_[x].right;
        if (nodes_[x].right != no_node) {
            nodes_[nodes_[x].right].parent = p;
        }
        nodes_[x].right = p;
    } else {
        nodes_[p].right = nodes_[x].left;
        if (nodes_[x].left != no_node) {
            nodes_[nodes_[x].left].parent = p;
        }
        nodes_[x].left = p;
    }
    nodes_[p].parent = x;
    replace_child(part, g, p, x);
    pull(p);
    pull(x);
}

std::uint32_t CandidateIndex::merge(std::uint32_t a, std::uint32_t b) {
    if (a == no_node) {
        return b;
    }
    if (b == no_node) {
        return a;
    }
    if (nodes_[a].priority >= nodes_[b].priority) {
        const std::uint32_t r = merge(nodes_[a].right, b);
        nodes_[a].right = r;
        nodes_[r].parent = a;
        pull(a);
        return a;
    }
    const std::uint32_t l = merge(a, nodes_[b].left);
    nodes_[b].left = l;
    nodes_[l].parent = b;
    pull(b);
    return b;
}

std::uint32_t CandidateIndex::insert(std::uint64_t part, std::uint64_t weight_pattern, const CandidateMove& move) {
    // splitmix64: a fixed, well-spread sequence of priorities.
    state_ += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    std::uint32_t id = 0;
    if (!free_nodes_.empty()) {
        id = free_nodes_.back();
        free_nodes_.pop_back();
    } else {
        require(nodes_.size() < no_node, "too many candidate moves");
        id = static_cast<std::uint32_t>(nodes_.size());
        append(nodes_, Node{});
    }
    nodes_[id] = Node{weight_pattern, move, no_node, no_node, no_node, id, static_cast<std::uint32_t>(z >> 32)};
    // As a leaf in key order, then up by priority.
    std::uint32_t t = root_[part];
    if (t == no_node) {
        root_[part] = id;
        return id;
    }
    while (true) {
        std::uint32_t& next = key_less(nodes_[id], nodes_[t]) ? nodes_[t].left : nodes_[t].right;
        if (next == no_node) {
            next = id;
            nodes_[id].parent = t;
            break;
        }
        t = next;
    }
    while (nodes_[id].parent != no_node && nodes_[id].priority > nodes_[nodes_[id].parent].priority) {
        rotate_up(part, id);
    }
    fix_up(nodes_[id].parent, id);
    return id;
}

void CandidateIndex::erase(std::uint64_t part, std::uint32_t handle) {
    const std::uint32_t parent = nodes_[handle].parent;
    replace_child(part, parent, handle, merge(nodes_[handle].left, nodes_[handle].right));
    fix_up(parent, handle);
    free_nodes_.push_back(handle);
}

void CandidateIndex::set_gain(std::uint32_t handle, weight gain) {
    nodes_[handle].move.gain = gain;
    fix_up(handle, handle);
}

std::uint32_t CandidateIndex::best(std::uint64_t part) const {
    const std::uint32_t root = root_[part];
    return root == no_node ? no_node : nodes_[root].best;
}

// Walks the two boundary paths below the node where the searches for lo and hi part; whole
// subtrees between them count by their best.
std::uint32_t CandidateIndex::best_in(std::uint64_t part, std::uint64_t lo, std::uint64_t hi) const {
    std::uint32_t t = root_[part];
    while (t != no_node && (nodes_[t].w < lo || nodes_[t].w > hi)) {
        t = nodes_[t].w < lo ? nodes_[t].right : nodes_[t].left;
    }
    if (t == no_node) {
        return no_node;
    }
    std::uint32_t best = t;
    const auto consider = [&](std::uint32_t c) {
        if (c != no_node && better_node(nodes_[c].best, best)) {
            best = nodes_[c].best;
        }
    };
    for (std::uint32_t y = nodes_[t].left; y != no_node;) {
        if (nodes_[y].w >= lo) {
            if (better_node(y, best)) {
                best = y;
            }
            consider(nodes_[y].right);
            y = nodes_[y].left;
        } else {
            y = nodes_[y].right;
        }
    }
    for (std::uint32_t y = nodes_[t].right; y != no_node;) {
        if (nodes_[y].w <= hi) {
            if (better_node(y, best)) {
                best = y;
            }
            consider(nodes_[y].left);
            y = nodes_[y].right;
        } else {
            y = nodes_[y].left;
        }
    }
    return best;
}

}  // namespace kerfa::refinement
