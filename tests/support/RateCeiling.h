#pragma once

#include <QtGlobal>

// A driver that cannot make rates above a ceiling, in front of the ptys of this process: a pty
// runs at any rate, so what a real adapter answers is played here, and only here. While one
// lives, a rate above the ceiling set through termios2 (Qt's way to a rate past the termios
// codes) fails with EINVAL, or is taken as the ceiling, as a UART's driver rounds to a rate its
// divider can make and tells that rate back.
class RateCeiling
{
public:
    enum class Answer { Refuses, Rounds };

    explicit RateCeiling(qint64 ceiling, Answer answer = Answer::Refuses);
    ~RateCeiling();
    RateCeiling(const RateCeiling &) = delete;
    RateCeiling &operator=(const RateCeiling &) = delete;

    // The termios2 sets above the ceiling while it lived.
    int refused() const;
};
