// The set of live objects of one family, so that a handle can be checked without touching memory.
#pragma once

#include <mutex>
#include <unordered_set>

namespace GenICam {
namespace Client {

class CObjectRegistry {
public:
    void Add(const void* object);
    void Remove(const void* object);
    bool Contains(const void* object) const;

private:
    mutable std::mutex m_lock;
    std::unordered_set<const void*> m_objects;
};

}  // namespace Client
}  // namespace GenICam
