#pragma once

#include "platform/WebSocket.h"

// WebSocket on QWebSocket. The QWebSocket is created, used and destroyed on
// the thread of the QtSerialQueue the socket was made for.
class QtWebSocketFactory : public WebSocketFactory {
public:
    std::shared_ptr<WebSocket> makeWebSocket(std::shared_ptr<SerialQueue> queue) override;
};
