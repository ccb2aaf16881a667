// The system's socket and address declarations (sockaddr_in, pollfd,
// htons, inet_ntop, getaddrinfo, ...) for the calls of platform.h.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif
