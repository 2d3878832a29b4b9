#pragma once

#include "ZvIAPI.h"

#include "TLClassEvent/EventCallback.h"
#include "TLClassFeature/IFeatureControl.h"

struct BUFFER_MODULE_INFO;

// Calls the customer's device-offline function on the device-offline thread.
class CZvDeviceOfflineCallback : public IDeviceOfflineCallback
{
public:
    CZvDeviceOfflineCallback(void* userData, ZV_OFFLINE_CALLBACK function)
        : m_userData(userData), m_function(function)
    {
    }

    IEventCallback* Clone() const override;
    void OnDeviceOffline() override;
    // One registration per function and user pointer.
    bool IsEqual(const IDeviceOfflineCallback& other) const override;

private:
    void* m_userData;
    ZV_OFFLINE_CALLBACK m_function;
};

// Hands every delivered frame to the customer's capture function, in the library's buffer.
class CZvNewBufferCallback : public INewBufferCallback
{
public:
    CZvNewBufferCallback(void* userData, ZV_CAPTURE_CALLBACK function) : m_userData(userData), m_function(function) {}

    IEventCallback* Clone() const override;
    void OnNewBuffer(const BUFFER_MODULE_INFO* info) override;

private:
    void* m_userData;
    ZV_CAPTURE_CALLBACK m_function;
};

// Tells the customer's feature function which identifier changed; the node itself is not passed.
class CZvFeatureCallback : public IFeatureCallback
{
public:
    CZvFeatureCallback(void* userData, ZV_FEATURE_CALLBACK function, ZV_FEATURE_ID featureID)
        : m_userData(userData), m_function(function), m_featureID(featureID)
    {
    }

    void OnFeature(GenApi::INode* node) override;
    IFeatureCallback* Clone() const override;
    bool IsEqual(const IFeatureCallback* other) const override;

private:
    void* m_userData;
    ZV_FEATURE_CALLBACK m_function;
    ZV_FEATURE_ID m_featureID;
};

// The public record of one frame; fields the producer did not report are -1 of their width.
ZV_FRAME_CALLBACK_PARAM MakeFrameCallbackParam(const BUFFER_MODULE_INFO& info, void* userData);
void FillFrameData(const BUFFER_MODULE_INFO& info, ZV_FRAME_DATA& frame);
