/*
 * Carries library events to the customer's C functions. Each callback object holds a function and
 * a user pointer, and skips the call when the function is null. Both frame records are filled
 * through ValidOr and FrameStatus, so they mark missing fields in the same way.
 */
#include "ZvCallback.h"

#include "TLClassInfo/InformationRecords.h"

IEventCallback* CZvDeviceOfflineCallback::Clone() const
{
    return new CZvDeviceOfflineCallback(m_userData, m_function);
}

void CZvDeviceOfflineCallback::OnDeviceOffline()
{
    if (m_function)
        m_function(m_userData);
}

bool CZvDeviceOfflineCallback::IsEqual(const IDeviceOfflineCallback& other) const
{
    // The cast gives null for another callback class, which then compares unequal.
    const auto* same = dynamic_cast<const CZvDeviceOfflineCallback*>(&other);
    return same && same->m_userData == m_userData && same->m_function == m_function;
}

namespace
{
template <typename T>
T ValidOr(bool valid, uint64_t value)
{
    // The marker is all ones: -1 as int32_t, 18446744073709551615 as uint64_t. A valid value is
    // narrowed to T.
    return valid ? static_cast<T>(value) : static_cast<T>(-1);
}

int32_t FrameStatus(const BUFFER_MODULE_INFO& info)
{
    // Status 0 needs the producer to have reported completeness; an unknown state gives -1, just
    // as an incomplete frame does.
    return info.IsIncompleteValid && !info.IsIncomplete ? 0 : -1;
}
}

ZV_FRAME_CALLBACK_PARAM MakeFrameCallbackParam(const BUFFER_MODULE_INFO& info, void* userData)
{
    ZV_FRAME_CALLBACK_PARAM frame;
    frame.pUserData = userData;
    frame.status = FrameStatus(info);
    frame.pImageBuffer = static_cast<uint8_t*>(info.Base);
    frame.imageSize = static_cast<int32_t>(info.ImageSize);
    frame.width = ValidOr<int32_t>(info.WidthValid, info.Width);
    frame.height = ValidOr<int32_t>(info.HeightValid, info.Height);
    frame.pixelFormat = ValidOr<int32_t>(info.PixelFormatValid, info.PixelFormat);
    frame.frameID = ValidOr<uint64_t>(info.FrameIDValid, info.FrameID);
    frame.timestamp = ValidOr<uint64_t>(info.TimeStampValid, info.TimeStamp);
    return frame;
}

// The caller's image buffer pointer stays as the caller set it.
void FillFrameData(const BUFFER_MODULE_INFO& info, ZV_FRAME_DATA& frame)
{
    frame.status = FrameStatus(info);
    frame.width = ValidOr<int32_t>(info.WidthValid, info.Width);
    frame.height = ValidOr<int32_t>(info.HeightValid, info.Height);
    frame.pixelFormat = ValidOr<int32_t>(info.PixelFormatValid, info.PixelFormat);
    frame.imageSize = static_cast<int32_t>(info.ImageSize);
    frame.frameID = ValidOr<uint64_t>(info.FrameIDValid, info.FrameID);
    frame.timestamp = ValidOr<uint64_t>(info.TimeStampValid, info.TimeStamp);
}

IEventCallback* CZvNewBufferCallback::Clone() const
{
    return new CZvNewBufferCallback(m_userData, m_function);
}

void CZvNewBufferCallback::OnNewBuffer(const BUFFER_MODULE_INFO* info)
{
    if (!m_function)
        return;
    // The record lives on this function's stack, so the pointer the customer gets is good only
    // until the customer's function returns.
    ZV_FRAME_CALLBACK_PARAM frame = MakeFrameCallbackParam(*info, m_userData);
    m_function(&frame);
}

void CZvFeatureCallback::OnFeature(GenApi::INode*)
{
    if (m_function)
        m_function(m_featureID, m_userData);
}

IFeatureCallback* CZvFeatureCallback::Clone() const
{
    return new CZvFeatureCallback(m_userData, m_function, m_featureID);
}

bool CZvFeatureCallback::IsEqual(const IFeatureCallback* other) const
{
    // A null other also casts to null and compares unequal. The identifier counts too, so one
    // function and user pointer can be told apart across several features.
    const auto* same = dynamic_cast<const CZvFeatureCallback*>(other);
    return same && same->m_userData == m_userData && same->m_function == m_function &&
           same->m_featureID == m_featureID;
}
