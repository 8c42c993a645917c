#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vantress::sync {

// A value or an error. Errors cross module boundaries as values; no exception leaves a handler.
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

struct Unit { };

} // namespace vantress::sync
