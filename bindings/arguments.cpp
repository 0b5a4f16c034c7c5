// The argument parser: positional and keyword arguments matched against a callable's parameters.
#include "arguments.hpp"

#include <string>
#include <vector>

#include "core/checked.hpp"

namespace kerfa::py {

namespace {

// The keyword arguments of one call, walked in the order the caller wrote them: either the names
// tuple of a fast call (values after the positional ones) or a keyword dictionary.
class Keywords {
public:
    // `values` points at the first keyword value, not at the first positional one, so `names_[i]`
    // pairs with `values_[i]`. Null names make an empty walk: `next` returns false at once and
    // never reads `values`.
    Keywords(PyObject* kwnames, PyObject* const* values) noexcept : names_(kwnames), values_(values) {}
    explicit Keywords(PyObject* kwargs) noexcept : dict_(kwargs) {}

    // The next (name, value) pair, both borrowed; false after the last.
    bool next(PyObject*& name, PyObject*& value) noexcept {
        // `PyDict_Next` borrows both references and needs the dictionary to keep its keys during
        // the walk; nothing in `parse` changes it.
        if (dict_ != nullptr) {
            return PyDict_Next(dict_, &position_, &name, &value) != 0;
        }
        if (names_ == nullptr || position_ >= PyTuple_GET_SIZE(names_)) {
            return false;
        }
        name = PyTuple_GET_ITEM(names_, position_);
        value = values_[position_];
        ++position_;
        return true;
    }

private:
    PyObject* names_ = nullptr;
    PyObject* const* values_ = nullptr;
    PyObject* dict_ = nullptr;
    // Serves both forms: a plain index into the names tuple, or the opaque cursor of
    // `PyDict_Next`, which has to start at 0. One object therefore walks its keywords once.
    Py_ssize_t position_ = 0;
};

// Sets the Python exception before throwing, because `PythonError` carries no message itself and
// only signals that one is pending.
[[noreturn]] void type_error(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    throw PythonError{};
}

const char* was_or_were(std::size_t count) { return count == 1 ? "was" : "were"; }

// With 2 required of 3 parameters and 4 given, the text reads "takes from 2 to 3 positional
// arguments but 4 were given"; with all 3 required it reads "takes 3".
[[noreturn]] void too_many_positional(const Signature& signature, std::size_t given) {
    const std::size_t count = signature.parameters.size();
    std::string message = std::string(signature.display_name) + " takes ";
    if (signature.required == count) {
        message += std::to_string(count);
    } else {
        message += "from " + std::to_string(signature.required) + " to " + std::to_string(count);
    }
    message += " positional arguments but " + std::to_string(given) + " " + was_or_were(given) + " given";
    type_error(message);
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_list(std::span<const char* const> names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The separator goes before each name but the first, so the last of three or more gets
            // ", and " while exactly two are joined by a bare " and ".
            list += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        }
        list += std::string("'") + names[i] + "'";
    }
    return list;
}

// The count check of a position-only signature: every parameter, no more and no less.
void require_every_parameter(const Signature& signature, std::size_t given) {
    const std::size_t count = signature.parameters.size();
    // Checks the signature itself, not the call: the messages below speak of one exact count,
    // which optional parameters would make untrue.
    kerfa::require(signature.required == count, "a position-only signature requires every parameter");
    if (given == count) {
        return;
    }
    if (signature.passing == Passing::position_only_counted) {
        type_error("expected " + std::to_string(count) + " arguments, got " + std::to_string(given));
    }
    std::string list;
    for (const char* parameter : signature.parameters) {
        list += (list.empty() ? "" : ", ") + std::string(parameter);
    }
    type_error(std::string(signature.display_name) + " takes (" + list + ")");
}

void parse(const Signature& signature, std::span<PyObject* const> positional, Keywords keywords,
           std::span<Borrowed> out) {
    const auto parameters = signature.parameters;
    kerfa::require(out.size() == parameters.size(), "argument slots do not match the parameters");
    // Once this passes, the positional count equals the parameter count, so the steps below fill
    // every slot and find nothing missing.
    if (signature.passing != Passing::position_or_keyword) {
        require_every_parameter(signature, positional.size());
    }
    if (positional.size() > parameters.size()) {
        too_many_positional(signature, positional.size());
    }
    // Emptied first because the check for missing arguments reads an empty slot as "not given"; a
    // value left by the caller would hide an omission.
    for (auto& slot : out) {
        slot = Borrowed();
    }
    for (std::size_t i = 0; i < positional.size(); ++i) {
        out[i] = Borrowed(positional[i]);
    }

    PyObject* name = nullptr;
    PyObject* value = nullptr;
    while (keywords.next(name, value)) {
        // Has to precede the name comparison, which accepts only str objects.
        if (!PyUnicode_Check(name)) {
            type_error("keywords must be strings");
        }
        std::size_t index = 0;
        // A linear search by text; ending with `index` at the parameter count means no name
        // matched.
        while (index < parameters.size() && PyUnicode_EqualToUTF8(name, parameters[index]) == 0) {
            ++index;
        }
        if (index == parameters.size()) {
            PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", signature.display_name,
                         name);
            throw PythonError{};
        }
        // Positional arguments fill the slots from 0 up, so an index below their count is already
        // taken. With one positional argument, a keyword naming parameter 0 is refused, while one
        // naming parameter 1 is stored.
        if (index < positional.size()) {
            type_error(std::string(signature.display_name) + " got multiple values for argument '" +
                       parameters[index] + "'");
        }
        out[index] = Borrowed(value);
    }

    std::vector<const char*> missing;
    // Only the required prefix is examined, and all gaps are gathered so that one error names them
    // together. With 3 required, one positional argument and a keyword for the third, just the
    // second is reported.
    for (std::size_t i = 0; i < signature.required; ++i) {
        if (!out[i]) {
            missing.push_back(parameters[i]);
        }
    }
    if (!missing.empty()) {
        type_error(std::string(signature.display_name) + " missing " + std::to_string(missing.size()) +
                   " required positional " + (missing.size() == 1 ? "argument" : "arguments") + ": " +
                   quoted_list(missing));
    }
}

}  // namespace

void parse_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     std::span<Borrowed> out) {
    // `PyVectorcall_NARGS` masks off the flag bit that a vectorcall count may carry, leaving the
    // plain number of positional arguments.
    const auto count = static_cast<std::size_t>(PyVectorcall_NARGS(nargs));
    // The fast-call convention lays the keyword values directly after the positional ones in the
    // same array, hence `args + count`.
    parse(signature, std::span<PyObject* const>(args, count), Keywords(kwnames, args + count), out);
}

void parse_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, std::span<Borrowed> out) {
    const auto count = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
    parse(signature, std::span<PyObject* const>(PySequence_Fast_ITEMS(args), count),
          kwargs != nullptr ? Keywords(kwargs) : Keywords(nullptr, nullptr), out);
}

void add_parameter_note(const char* parameter) noexcept {
    // Takes the exception out of the thread state, since the calls below must not run with one
    // pending; from here on this function owns it and has to put it back.
    Owned raised = Owned::steal(PyErr_GetRaisedException());
    if (!raised) {
        return;
    }
    const Owned note = Owned::steal(PyUnicode_FromFormat("while processing '%s'", parameter));
    // If the note could not be made, `add_note` is not called and `result` is empty too, so one
    // test covers both failures.
    const Owned result = note ? Owned::steal(PyObject_CallMethod(raised.get(), "add_note", "O", note.get())) : Owned();
    if (!result) {
        PyErr_Clear();
    }
    // Takes over the reference, hence `release`. The original exception is restored whether or not
    // the note was added.
    PyErr_SetRaisedException(raised.release());
}

}  // namespace kerfa::py
