#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace GenApi {

// A vector for the short lists of a node (links, children, parents): 16
// bytes plus one element kept inline, so that the many lists of none or
// one element need no heap block. Elements must be trivially copyable.
template <class T>
class CCompactVector {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");

public:
    CCompactVector() : m_heap(nullptr) {}
    CCompactVector(const CCompactVector&) = delete;
    CCompactVector& operator=(const CCompactVector&) = delete;
    ~CCompactVector()
    {
        if (m_capacity > 1)
            delete[] m_heap;
    }

    T* begin() { return m_capacity > 1 ? m_heap : &m_one; }
    T* end() { return begin() + m_size; }
    const T* begin() const { return m_capacity > 1 ? m_heap : &m_one; }
    const T* end() const { return begin() + m_size; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](size_t index) { return begin()[index]; }
    const T& operator[](size_t index) const { return begin()[index]; }
    T& back() { return begin()[m_size - 1]; }

    void push_back(const T& value)
    {
        if (m_size == m_capacity)
            __Grow();
        begin()[m_size++] = value;
    }

private:
    void __Grow()
    {
        uint32_t capacity = m_capacity * 2;
        T* heap = new T[capacity];
        std::memcpy(static_cast<void*>(heap), begin(), m_size * sizeof(T));
        if (m_capacity > 1)
            delete[] m_heap;
        m_heap = heap;
        m_capacity = capacity;
    }

    union {
        T m_one;
        T* m_heap;
    };
    uint32_t m_size = 0;
    uint32_t m_capacity = 1;
};

} // namespace GenApi
