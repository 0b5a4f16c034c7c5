// The candidate index, the tournament across parts and the connections of k-way refinement.
#include "refine_parts.hpp"

#include <algorithm>

namespace kerfa::refinement {

// ---------------------------------------------------------------- CandidateIndex

void CandidateIndex::reset(std::uint64_t parts) {
    nodes_.clear();
    free_nodes_.clear();
    root_.assign(parts, no_node);
}

// Sets the best of t from t and the stored bests of its two children, so the children have to be
// up to date first. Callers therefore pull from the bottom up.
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
        // An unchanged handle is not enough when it is the changed node. If its gain drops from 5
        // to 3 it may still win here yet lose to a 4 further up, so the walk goes on.
        if (nodes_[t].best == before && before != changed) {
            return;
        }
        t = nodes_[t].parent;
    }
}

// Puts `child` where `old` hung below `parent` (or at the root of `part`).
void CandidateIndex::replace_child(std::uint64_t part, std::uint32_t parent, std::uint32_t old, std::uint32_t child) {
    // A missing child happens when the removed node had no subtrees. The link above is then simply
    // cleared.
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
    // p now hangs below x, so p is pulled first. Bests above x are left stale here, and insert
    // repairs them once after its last rotation.
    pull(p);
    pull(x);
}

// Joins two subtrees where the keys of a do not come after those of b. The root with the higher
// priority stays on top, so both key order and heap order survive. The parent link of the returned
// root is left for the caller to set.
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
        // r is a real node because b was not empty, so writing its parent is in range.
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

// Returns a handle that keeps naming this move through later rotations and merges, since those
// change links and never shift nodes. It holds until erase puts the handle up for reuse.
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
        // no_node marks an absent link, so it must never be given out as a handle.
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
        // next refers to the link itself, so assigning id below hangs the new leaf in place. A key
        // equal to that of t goes to the right.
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
    // The rotations have already pulled the nodes now below id. What remains is the path above its
    // final position, which has not yet seen the new move.
    fix_up(nodes_[id].parent, id);
    return id;
}

// The two subtrees of the node are merged and take its place, then the bests above are repaired.
// The handle may come back from the next insert, so the caller must not keep it.
void CandidateIndex::erase(std::uint64_t part, std::uint32_t handle) {
    const std::uint32_t parent = nodes_[handle].parent;
    replace_child(part, parent, handle, merge(nodes_[handle].left, nodes_[handle].right));
    fix_up(parent, handle);
    free_nodes_.push_back(handle);
}

// The node stays where it is in the tree, so the key order must not depend on the gain. The walk
// starts at the node itself because its own best may now be a child's.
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
    // Both bounds are inclusive. The descent stops at the topmost node inside the range, and any
    // other match lies below it. An empty tree, no match or lo > hi ends in no_node.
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
    // With weights 2, 4, 6, 8, 9, root 6 and range 3 to 8, a left child 2 is too light and leads
    // right to 4. When y is in range, its right subtree lies between y and t, so its stored best
    // counts without a visit.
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
    // The mirror case for the upper bound: a node above hi rules out its right subtree as well,
    // and one within hi admits its whole left subtree.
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

// ---------------------------------------------------------------- PartTournament

void PartTournament::reset(std::uint64_t parts) {
    // Rounds up to a power of two. For 5 parts there are 8 leaves at indices 8 to 15, parts 0 to 4
    // take 8 to 12, and the rest stay no_part and lose to any part with a move.
    leaves_ = 1;
    while (leaves_ < parts) {
        leaves_ *= 2;
    }
    winner_.assign(2 * leaves_, no_part);
    for (std::uint64_t part = 0; part < parts; ++part) {
        winner_[leaves_ + part] = part;
    }
    entry_.assign(parts, Entry{});
}

// Prefers the higher gain, then the lower vertex id, then the lower part. The result does not
// depend on the order of a and b, so the shape of the tree does not affect which move wins.
std::uint64_t PartTournament::pick(std::uint64_t a, std::uint64_t b) const {
    const bool has_a = a != no_part && entry_[a].has;
    const bool has_b = b != no_part && entry_[b].has;
    if (!has_a || !has_b) {
        return has_a ? a : (has_b ? b : no_part);
    }
    const CandidateMove& x = entry_[a].move;
    const CandidateMove& y = entry_[b].move;
    if (x.gain != y.gain) {
        return x.gain > y.gain ? a : b;
    }
    if (x.id != y.id) {
        return x.id < y.id ? a : b;
    }
    return a < b ? a : b;
}

// Changes the entry alone. The winners are stale until build, or update for this part, has run.
// Without a move the old one stays stored, but pick ignores it.
void PartTournament::set(std::uint64_t part, bool has, const CandidateMove& move) {
    entry_[part].has = has;
    if (has) {
        entry_[part].move = move;
    }
}

void PartTournament::build() {
    // Runs from high to low indices so that both children, at 2i and 2i + 1, are settled before
    // their parent.
    for (std::uint64_t i = leaves_ - 1; i >= 1; --i) {
        winner_[i] = pick(winner_[2 * i], winner_[2 * i + 1]);
    }
}

void PartTournament::update(std::uint64_t part) {
    // Replays the matches on the path from the leaf to the root. With 8 leaves, part 3 sits at 11
    // and the path is 5, 2, 1. If several parts changed, each needs its own update, or one build
    // covers them all.
    for (std::uint64_t i = (leaves_ + part) / 2; i >= 1; i /= 2) {
        winner_[i] = pick(winner_[2 * i], winner_[2 * i + 1]);
    }
}

// ---------------------------------------------------------------- Connections

template <class Id, class Wgt>
void Connections<Id, Wgt>::reset(std::uint64_t n, std::uint64_t parts) {
    refill<Id>(state_of_, n, no_state);
    vertex_.clear();
    pool_.clear();
    refill<std::uint64_t>(list_of_part_, parts, 0);
    refill<Id>(slot_of_part_, parts, 0);
    // open counts up before a list is filled, so the first list is number 1 and the zeros in
    // list_of_part_ match no list.
    lists_opened_ = 0;
}

// May pack or reallocate the pool, so positions and references into it taken earlier are no longer
// usable afterwards.
template <class Id, class Wgt>
void Connections<Id, Wgt>::make_room(std::uint64_t extra) {
    constexpr std::uint64_t limit = std::numeric_limits<Id>::max();
    // List positions are stored as Id, so the pool must stay within its range. Packing first gives
    // back abandoned room before the limit is enforced.
    if (pool_.size() + extra > limit) {
        compact();
        require(pool_.size() + extra <= limit, "too many connections");
    }
    if (pool_.size() + extra > pool_.capacity()) {
        reserve_checked(pool_, 2 * static_cast<std::uint64_t>(pool_.capacity()) + extra);
    }
}

// Starts a list at the end of the pool. For one vertex at a time the order is open, then add for
// its entries, then close, with entries as the upper bound on slots appended.
template <class Id, class Wgt>
void Connections<Id, Wgt>::open(std::uint64_t v, std::uint64_t entries) {
    make_room(entries);  // before the list starts: packing the pool never moves an open list
    ++lists_opened_;
    // A vertex opened again keeps its state. Its old slots are abandoned in the pool until the
    // next packing.
    if (state_of_[v] == no_state) {
        state_of_[v] = static_cast<Id>(vertex_.size());
        append(vertex_, Vertex{});
    }
    Vertex& state = vertex_[state_of_[v]];
    state.locked = 0;
    state.internal = 0;
    state.begin = static_cast<Id>(pool_.size());
    state.size = 0;
}

template <class Id, class Wgt>
void Connections<Id, Wgt>::add(std::uint64_t v, std::uint64_t own_part, std::uint64_t part, weight w) {
    if (part == own_part) {
        // Weight towards the vertex's own part is kept apart and gets no slot.
        add_internal(v, w);
    } else if (list_of_part_[part] != lists_opened_) {
        // Marks the part as seen in the current list. In list 3, a part marked 2 gets a new slot,
        // and one marked 3 adds to its existing slot. This avoids clearing the table between
        // lists.
        list_of_part_[part] = lists_opened_;
        slot_of_part_[part] = static_cast<Id>(pool_.size() - vertex_[state_of_[v]].begin);
        pool_.push_back(Slot{static_cast<Id>(part), static_cast<Wgt>(w), no_node});
    } else {
        Slot& slot = pool_[vertex_[state_of_[v]].begin + slot_of_part_[part]];
        slot.sum = static_cast<Wgt>(wrap_add(slot.sum, w));
    }
}

template <class Id, class Wgt>
void Connections<Id, Wgt>::close(std::uint64_t v) {
    // Parts whose entries cancel to 0 are no connection at all.
    Vertex& state = vertex_[state_of_[v]];
    // Packs the list in place; kept never passes i, so no unread slot is overwritten. Sums 4, 0,
    // -2 leave size 2 and positive 1. The offsets in slot_of_part_ may be off afterwards, so add
    // must not follow.
    std::uint64_t kept = state.begin;
    state.positive = 0;
    for (std::uint64_t i = state.begin; i < pool_.size(); ++i) {
        if (pool_[i].sum != 0) {
            state.positive += pool_[i].sum > 0 ? 1 : 0;
            pool_[kept++] = pool_[i];
        }
    }
    pool_.resize(kept);
    state.size = static_cast<Id>(kept - state.begin);
    // No spare room is left, so the first new part that shift adds moves the list.
    state.capacity = state.size;
}

// Adds or subtracts w in the connection of v to part, creating the slot if there is none. When the
// sum reaches 0 the slot goes, and the node it held is returned so that the caller can deal with
// it; otherwise the result is no_node.
template <class Id, class Wgt>
std::uint32_t Connections<Id, Wgt>::shift(std::uint64_t v, std::uint64_t part, weight w, bool subtract) {
    if (w == 0) {
        return no_node;
    }
    Vertex& state = vertex_[state_of_[v]];
    const std::uint64_t first = state.begin;
    for (std::uint64_t i = first; i < first + state.size; ++i) {
        if (pool_[i].part != part) {
            continue;
        }
        const weight before = pool_[i].sum;
        const weight after = subtract ? wrap_sub(before, w) : wrap_add(before, w);
        // Takes out the old sign and puts in the new one. Going from 3 to -2 lowers positive by
        // one, and from 3 to 8 leaves it as it was.
        state.positive -= before > 0 ? 1 : 0;
        state.positive += after > 0 ? 1 : 0;
        if (after != 0) {
            pool_[i].sum = static_cast<Wgt>(after);
            return no_node;
        }
        const std::uint32_t gone = pool_[i].node;
        // The last slot fills the gap, so the order of slots within a list is not kept.
        pool_[i] = pool_[first + state.size - 1];
        --state.size;
        return gone;
    }
    const weight sum = subtract ? wrap_sub(0, w) : w;
    if (state.size == state.capacity) {
        // Out of room: move the list to the end of the pool with double the room.
        const std::uint64_t room = 2 * std::uint64_t{state.capacity} + 2;
        make_room(room);
        const std::uint64_t moved = pool_.size();
        pool_.resize(moved + room);
        // make_room may have packed the pool and moved this list, so its start is read again here;
        // first may be out of date.
        Vertex& moving = vertex_[state_of_[v]];
        std::copy(pool_.begin() + static_cast<std::ptrdiff_t>(moving.begin),
                  pool_.begin() + static_cast<std::ptrdiff_t>(moving.begin) + static_cast<std::ptrdiff_t>(moving.size),
                  pool_.begin() + static_cast<std::ptrdiff_t>(moved));
        moving.begin = static_cast<Id>(moved);
        moving.capacity = static_cast<Id>(room);
    }
    Vertex& grown = vertex_[state_of_[v]];
    // The new connection has no node yet.
    pool_[grown.begin + grown.size] = Slot{static_cast<Id>(part), static_cast<Wgt>(sum), no_node};
    ++grown.size;
    grown.positive += sum > 0 ? 1 : 0;
    return no_node;
}

// Copies the lists one after another in the order of vertex_, dropping spare and abandoned room.
// Capacity falls to size, so the next new part moves its list again. Old and new pool exist side
// by side during the copy.
template <class Id, class Wgt>
void Connections<Id, Wgt>::compact() {
    std::uint64_t live = 0;
    for (const Vertex& state : vertex_) {
        live += state.size;
    }
    std::vector<Slot> packed;
    reserve_checked(packed, live);
    for (Vertex& state : vertex_) {
        const std::uint64_t first = packed.size();
        packed.insert(packed.end(), pool_.begin() + static_cast<std::ptrdiff_t>(state.begin),
                      pool_.begin() + static_cast<std::ptrdiff_t>(state.begin) + static_cast<std::ptrdiff_t>(state.size));
        state.begin = static_cast<Id>(first);
        state.capacity = state.size;
    }
    pool_ = std::move(packed);
}

// Must not run between open and close: an open list still has size 0, so its slots would be
// dropped.
template <class Id, class Wgt>
void Connections<Id, Wgt>::compact_if_sparse() {
    std::uint64_t live = 0;
    for (const Vertex& state : vertex_) {
        live += state.size;
    }
    // With 1000 live slots, packing starts above 3024. The constant keeps small pools from being
    // packed over and over.
    if (pool_.size() > 2 * live + 1024) {
        compact();
    }
}

// The member bodies are in this source file, so the combinations used elsewhere have to be
// instantiated here. In the first one the sums are held in 32 bits and must fit.
template class Connections<std::uint32_t, std::int32_t>;
template class Connections<std::uint32_t, std::int64_t>;
template class Connections<std::uint64_t, std::int64_t>;

}  // namespace kerfa::refinement
