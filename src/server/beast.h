#pragma once

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

// Boost.Asio and Boost.Beast, for the table server alone. Optimised, GCC
// takes a thread's own record in Asio's scheduler (which Asio only reaches
// from inside its own run loop, where it is set) for a possible null one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#endif
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
