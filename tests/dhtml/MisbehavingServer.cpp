/*
 * Responders for a loopback test server, each handed the client socket, the parsed request and a
 * stop flag. VerbResponder answers with a status chosen by the request's verb.
 * MisbehavingResponder answers as the given ServerFault says: a reset before or during the
 * response, an endless slow body, a garbage status line, oversized headers, or a redirect to the
 * same path. All sending goes through SendAll, which gives up on a send error or once stop is set.
 */
#include "MisbehavingServer.h"

#include <algorithm>

namespace {

// Ends the connection with a reset instead of an orderly close, once the
// server closes the socket.
void ResetOnClose(SOCKET client) {
    // Linger on with a zero timeout makes the close abort the connection with a reset.
    linger abort = {1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof(abort));
}

bool SendAll(SOCKET client, const std::string& data, const volatile bool& stop) {
    size_t sent = 0;
    while (sent < data.size() && !stop) {
        // Sends at most 16384 bytes per call. It returns true only when everything went out, so
        // stopping early also returns false.
        const int n = send(client, data.data() + sent, static_cast<int>(std::min<size_t>(data.size() - sent, 16384)), 0);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return sent == data.size();
}

void Answer(ServerFault fault, SOCKET client, const LoopbackRequest& request, const volatile bool& stop) {
    // A two-second send timeout keeps a client that stops reading from blocking this responder for
    // good.
    DWORD timeout = 2000;
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    switch (fault) {
    case ServerFault::ResetBeforeAnswer:
        ResetOnClose(client);
        return;
    case ServerFault::ResetMidResponse:
        // Content-Length promises 100000 bytes, but only a few are sent. The pause lets them reach
        // the client before the reset.
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n<html><body>part",
                stop);
        Sleep(100);
        ResetOnClose(client);
        return;
    case ServerFault::EndlessSlowBody:
        if (!SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<html><body>", stop))
            return;
        while (!stop) {
            if (!SendAll(client, "<p>more</p>\n", stop)) return;
            // Waits about 100 ms between chunks in 10 ms steps, so stop is noticed quickly.
            for (int waited = 0; waited < 100 && !stop; waited += 10) Sleep(10);
        }
        return;
    case ServerFault::GarbageStatusLine:
        SendAll(client, "XYZZY \x01\x02\xff garbage\r\nnot: a header\r\n\r\n<html><body>garbage</body></html>", stop);
        shutdown(client, SD_SEND);
        return;
    case ServerFault::HugeHeaders: {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
        const std::string filler(1000, 'x');
        // A thousand headers of over 1000 bytes each make a head of more than a megabyte.
        for (int i = 0; i < 1000; ++i) head += "X-Filler-" + std::to_string(i) + ": " + filler + "\r\n";
        const std::string body = "<html><body>big</body></html>";
        head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        SendAll(client, head, stop);
        shutdown(client, SD_SEND);
        return;
    }
    case ServerFault::RedirectLoop:
        // Redirects to the request's own path, or "/" when the path is empty, so following it
        // comes straight back here.
        SendAll(client, "HTTP/1.1 302 Found\r\nLocation: " + (request.path.empty() ? std::string("/") : request.path) +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                stop);
        shutdown(client, SD_SEND);
        return;
    }
}

}  // namespace

LoopbackResponder VerbResponder(int postStatus, int getStatus) {
    return [postStatus, getStatus](SOCKET client, const LoopbackRequest& request, const volatile bool& stop) {
        // A POST with postStatus 500 gets the body "<html><body>POST 500</body></html>".
        const int status = request.verb == "POST" ? postStatus : getStatus;
        const std::string body = "<html><body>" + request.verb + " " + std::to_string(status) + "</body></html>";
        SendAll(client,
                "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: text/html\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                stop);
        shutdown(client, SD_SEND);
    };
}

LoopbackResponder MisbehavingResponder(ServerFault fault) {
    return [fault](SOCKET client, const LoopbackRequest& request, const volatile bool& stop) {
        Answer(fault, client, request, stop);
    };
}

