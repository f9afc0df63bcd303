// The ECR server's own cost: parsing a request, and one connection on
// loopback that pays nothing (an unknown kind: read, echo, reply, close),
// which bounds how fast a misbehaving client can keep the server busy.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "ecrserver.h"

namespace {

void ParseRequest(benchmark::State &state) {
    const std::string b = "HW040AM0041500TN005KarajPN00812B34567SN003ETC";
    for (auto _ : state) {
        EcrRequest r = ecr_parseRequest(reinterpret_cast<const uint8_t *>(b.data()), b.size());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(ParseRequest);

void UnknownKindConnection(benchmark::State &state) {
    int port = 0;
    const int listenFd = ecr::openListener(0, &port);
    std::atomic<bool> stop{false};
    std::thread server([&] { ecr::serve(listenFd, nullptr, &stop); });
    const std::string request = "ZZ013AM00812345678";
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            state.SkipWithError("no connection");
        ::send(fd, request.data(), request.size(), 0);
        char buf[64];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        ::close(fd);
    }
    stop = true;
    ::shutdown(listenFd, SHUT_RDWR);
    server.join();
    ::close(listenFd);
}
BENCHMARK(UnknownKindConnection)->UseRealTime();

} // namespace
