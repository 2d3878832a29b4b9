// A double-ended queue over one ring of slots. It allocates only when it outgrows its capacity,
// so the per-frame pushes and pops of the acquisition path allocate nothing once reserved.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace GenICam {
namespace Client {

template <typename T>
class CRingDeque {
public:
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    T& front() { return m_slots[m_head]; }
    T& operator[](size_t index) { return m_slots[__Slot(index)]; }

    void reserve(size_t capacity) {
        if (capacity > m_slots.size()) __Regrow(capacity);
    }
    void push_back(T value) {
        __MakeRoom();
        m_slots[__Slot(m_count)] = std::move(value);
        ++m_count;
    }
    void push_front(T value) {
        __MakeRoom();
        m_head = (m_head + m_slots.size() - 1) % m_slots.size();
        m_slots[m_head] = std::move(value);
        ++m_count;
    }
    void pop_front() {
        m_slots[m_head] = T();
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
    }
    void clear() {
        while (!empty()) pop_front();
        m_head = 0;
    }

private:
    size_t __Slot(size_t index) const { return (m_head + index) % m_slots.size(); }
    void __MakeRoom() {
        if (m_count == m_slots.size()) __Regrow(m_slots.empty() ? 16 : m_slots.size() * 2);
    }
    void __Regrow(size_t capacity) {
        std::vector<T> slots(capacity);
        for (size_t i = 0; i < m_count; ++i) slots[i] = std::move(m_slots[__Slot(i)]);
        m_slots.swap(slots);
        m_head = 0;
    }

    std::vector<T> m_slots;
    size_t m_head = 0;
    size_t m_count = 0;
};

}  // namespace Client
}  // namespace GenICam
