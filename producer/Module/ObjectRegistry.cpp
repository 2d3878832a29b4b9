#include "ObjectRegistry.h"

namespace GenICam {
namespace Client {

void CObjectRegistry::Add(const void* object) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_objects.insert(object);
}

void CObjectRegistry::Remove(const void* object) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_objects.erase(object);
}

bool CObjectRegistry::Contains(const void* object) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_objects.count(object) != 0;
}

}  // namespace Client
}  // namespace GenICam
