#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vantress {

// A value or an error (a text unless another type is named). Errors cross module boundaries as
// values in both programs; where an exception can still arise (a library that throws), the code
// that calls it turns it into a Result or an answer before it leaves the module.
template <typename T, typename E = std::string> class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return m_state.index() == 0; }
    const T& value() const { return std::get<0>(m_state); }
    T& value() { return std::get<0>(m_state); }
    const E& error() const { return std::get<1>(m_state); }

private:
    template <std::size_t Index, typename Argument>
    Result(std::in_place_index_t<Index> index, Argument&& argument)
        : m_state(index, std::forward<Argument>(argument))
    {
    }

    std::variant<T, E> m_state;
};

// The value of a Result that only says whether something worked.
struct Unit { };

} // namespace vantress
