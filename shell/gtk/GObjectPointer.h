#pragma once

#include <glib-object.h>
#include <utility>

namespace vantress {

// Owns one reference to a GObject.
template <typename T> class GObjectPointer {
public:
    GObjectPointer() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    static GObjectPointer adopt(T* object)
    {
        GObjectPointer pointer;
        pointer.m_object = object;
        return pointer;
    }
    GObjectPointer(const GObjectPointer&) = delete;
    GObjectPointer& operator=(const GObjectPointer&) = delete;
    GObjectPointer(GObjectPointer&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPointer& operator=(GObjectPointer&& other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPointer()
    {
        if (m_object)
            g_object_unref(m_object);
    }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object; }

private:
    T* m_object = nullptr;
};

} // namespace vantress
