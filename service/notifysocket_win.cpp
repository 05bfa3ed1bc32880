// No systemd on Windows: the service control manager hears from the service instead.
#include "service/notifysocket.h"

CNotifySocket::CNotifySocket(const char* /*address*/) {}

CNotifySocket::~CNotifySocket() = default;

NotifySend CNotifySocket::Send(const std::string& /*message*/, int* error) {
    if (error != nullptr)
        *error = 0;
    return NotifySend::Failed;
}

NotifySend CNotifySocket::SendWithin(const std::string& message, int /*timeoutMs*/, int* error) {
    return Send(message, error);
}
