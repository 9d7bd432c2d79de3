#include "session/LineStamper.h"

#include "session/ReceiveDecoder.h"

#include <QDateTime>
#include <QDeadlineTimer>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr QStringView receivedMark = u"← ";
constexpr QStringView sentMark = u"→ ";
constexpr QStringView lineBreak = u"\r\n";
constexpr qint64 nsPerMs = 1000 * 1000;

bool isBreak(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

// Whether any of the four UTF-16 units in the word is below 0x0E, as CR and LF are. It may also
// say so of a unit above one that is (the borrow runs on), never when none is.
bool hasControl(quint64 units)
{
    constexpr quint64 each = 0x0001000100010001;
    constexpr quint64 top = 0x8000800080008000;
    return ((units - each * 0x0E) & ~units & top) != 0;
}

// Where the next CR or LF is from `at`, or the size. Read four characters at a time: all of an
// arrival that stays in view goes through here.
qsizetype nextBreak(QStringView text, qsizetype at)
{
    const char16_t *data = text.utf16();
    const qsizetype n = text.size();
    while (at < n) {
        for (quint64 units = 0; at + 4 <= n; at += 4) {
            std::memcpy(&units, data + at, sizeof units);
            if (hasControl(units)) {
                break;
            }
        }
        for (const qsizetype stop = std::min(at + 4, n); at < stop; ++at) {
            if (isBreak(data[at])) {
                return at;
            }
        }
    }
    return n;
}

void putTwoDigits(char16_t *at, int value)
{
    at[0] = char16_t(u'0' + value / 10);
    at[1] = char16_t(u'0' + value % 10);
}

} // namespace

LineStamper::LineStamper(ReceiveDecoder &decoder)
    : m_decoder(decoder)
{ }

void LineStamper::setShows(const Shows &shows, bool boxEndsLine)
{
    const bool wasOn = isOn();
    m_shows = shows;
    if (!showsAnswers()) {
        m_answerFromNs = -1;
    }
    if (wasOn || !isOn()) {
        return;
    }
    // What the box shows so far came without stamps: the line it ends in, if any, goes on as it
    // is, and anything else starts afresh.
    m_line = boxEndsLine ? Line::Ended : Line::Text;
    m_afterCr = false;
    m_breakLine = false;
    m_lastArrivalNs = -1;
    m_held = {};
}

BoxEdit LineStamper::take(qsizetype boxSize, const Traffic &traffic, bool hexDisplay, int gapMs)
{
    if (boxSize == 0) {
        // Emptied: the next line starts at the top, with nothing to end.
        m_line = Line::Ended;
        m_afterCr = false;
        m_breakLine = false;
    }
    if (traffic.direction == Traffic::Direction::Sent) {
        return sent(boxSize, traffic, hexDisplay);
    }
    const bool gapped
        = m_lastArrivalNs >= 0 && traffic.steadyNs - m_lastArrivalNs >= qint64(gapMs) * nsPerMs;
    m_lastArrivalNs = traffic.steadyNs;
    const Read read { traffic.wallMs, traffic.steadyNs };
    // A character begun in an earlier arrival, and its line, began when that one came.
    const bool heldBefore = m_decoder.hasHeld();
    const Read first = heldBefore && m_held.steadyNs >= 0 ? m_held : read;
    if (hexDisplay) {
        QByteArray held = m_decoder.takeHeld();
        if (held.isEmpty()) {
            return receivedHex(boxSize, traffic.bytes, read, gapped);
        }
        held.append(traffic.bytes);
        return receivedHex(boxSize, held, first, gapped);
    }
    // As in the plain box, only the end of a long arrival can stay in view.
    const QString text = m_decoder.decodeTail(traffic.bytes, TextArrivalKept(m_limit));
    if (m_decoder.hasHeld() && !(heldBefore && text.isEmpty())) {
        m_held = read;
    }
    return receivedText(boxSize, text, first, read);
}

BoxEdit LineStamper::takeFile(
    qsizetype boxSize, const QString &name, qint64 size, qint64 wallMs, bool hexDisplay)
{
    if (!m_shows.sent) {
        return {};
    }
    if (boxSize == 0) {
        m_line = Line::Ended;
        m_afterCr = false;
    }
    QString out;
    startLine(out, wallMs, -1, sentMark);
    out += QStringLiteral("文件 %1，%2 字节").arg(name).arg(size);
    out += lineBreak;
    m_line = Line::Ended;
    return PieceEdit(boxSize, out, m_limit, hexDisplay);
}

std::optional<BoxEdit> LineStamper::endLink(qsizetype boxSize, bool hexDisplay)
{
    if (!m_decoder.hasHeld()) {
        return std::nullopt;
    }
    // The rest of an arrival, so its line and stamp; of one shown before the stamps, now.
    const Read held = m_held.steadyNs >= 0
        ? m_held
        : Read { QDateTime::currentMSecsSinceEpoch(), QDeadlineTimer::current().deadlineNSecs() };
    if (hexDisplay) {
        return receivedHex(boxSize, m_decoder.takeHeld(), held, false);
    }
    return receivedText(boxSize, m_decoder.flush(), held, held);
}

BoxEdit LineStamper::receivedText(qsizetype boxSize, QStringView text, Read first, Read rest)
{
    if (m_line == Line::Hex) {
        m_breakLine = true;
    }
    const qsizetype n = text.size();
    QString out;
    // A line of stamps every few dozen characters of a log, at most.
    out.reserve(n + n / 4 + 32);
    // Every line that starts in this arrival but its first shares one stamp, formatted once.
    QString restPrefix;
    qsizetype at = 0;
    while (at < n) {
        if (m_afterCr && text[at] == u'\n') {
            out += u'\n';
            ++at;
            m_afterCr = false;
            m_line = Line::Ended;
            continue;
        }
        if (m_afterCr || m_line == Line::Ended || m_breakLine) {
            endLine(out);
            const Read read = at == 0 ? first : rest;
            const qint64 answerNs = takeAnswerNs(read.steadyNs);
            if (at == 0 || answerNs >= 0) {
                appendPrefix(out, read.wallMs, answerNs, receivedMark);
            } else {
                if (restPrefix.isEmpty()) {
                    appendPrefix(restPrefix, rest.wallMs, -1, receivedMark);
                }
                out += restPrefix;
            }
            m_line = Line::Text;
        }
        const qsizetype end = nextBreak(text, at);
        if (end == n) {
            out += text.sliced(at);
            break;
        }
        out += text.sliced(at, end - at + 1);
        if (text[end] == u'\n') {
            m_line = Line::Ended;
        } else {
            m_afterCr = true;
        }
        at = end + 1;
    }
    return TextArrivalEdit(boxSize, out, m_limit);
}

BoxEdit LineStamper::receivedHex(qsizetype boxSize, QByteArrayView bytes, Read read, bool gapped)
{
    if (bytes.isEmpty()) {
        return {};
    }
    QString prefix;
    if (m_line != Line::Hex || m_breakLine || (gapped && m_shows.stamps)) {
        startLine(prefix, read.wallMs, takeAnswerNs(read.steadyNs), receivedMark);
        m_line = Line::Hex;
    }
    BoxEdit edit = PieceEdit(boxSize, prefix, m_limit, true);
    Then(edit, HexArrivalEdit(SizeAfter(boxSize, edit), bytes, m_limit));
    return edit;
}

BoxEdit LineStamper::sent(qsizetype boxSize, const Traffic &traffic, bool hexDisplay)
{
    if (showsAnswers()) {
        m_answerFromNs = traffic.steadyNs;
    }
    if (!m_shows.sent) {
        m_breakLine = m_breakLine || showsAnswers();
        return {};
    }
    if (traffic.origin == Traffic::Origin::File || traffic.bytes.isEmpty()) {
        return {};
    }
    if (hexDisplay) {
        QString prefix;
        startLine(prefix, traffic.wallMs, -1, sentMark);
        m_line = Line::Ended;
        BoxEdit edit = PieceEdit(boxSize, prefix, m_limit, true);
        Then(edit, HexArrivalEdit(SizeAfter(boxSize, edit), traffic.bytes, m_limit));
        Then(edit, PieceEdit(SizeAfter(boxSize, edit), lineBreak, m_limit, true));
        return edit;
    }
    QString text = m_sentCodec.decodeTail(traffic.bytes, TextArrivalKept(m_limit));
    text += m_sentCodec.flush();
    const qsizetype n = text.size();
    QString out;
    out.reserve(n + 32);
    qsizetype at = 0;
    // Each line of the send stamped and marked; the last ends here whether or not it was sent so.
    while (at < n) {
        startLine(out, traffic.wallMs, -1, sentMark);
        m_line = Line::Text;
        qsizetype end = nextBreak(text, at);
        if (end == n) {
            out += text.sliced(at);
            out += lineBreak;
            break;
        }
        if (text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') {
            ++end;
        }
        out += text.sliced(at, end - at + 1);
        m_line = Line::Ended;
        at = end + 1;
    }
    m_line = Line::Ended;
    return TextArrivalEdit(boxSize, out, m_limit);
}

void LineStamper::startLine(QString &out, qint64 wallMs, qint64 answerNs, QStringView mark)
{
    endLine(out);
    appendPrefix(out, wallMs, answerNs, mark);
}

void LineStamper::endLine(QString &out)
{
    // A lone CR ended the open line already.
    if (m_afterCr) {
        m_afterCr = false;
    } else if (m_line != Line::Ended) {
        out += lineBreak;
    }
    m_breakLine = false;
}

void LineStamper::appendPrefix(QString &out, qint64 wallMs, qint64 answerNs, QStringView mark)
{
    if (m_shows.stamps) {
        out += u'[';
        appendClock(out, wallMs);
        if (answerNs >= 0) {
            out += u" +";
            out += QString::number(double(answerNs) / nsPerMs, 'f', 1);
            out += u" ms";
        }
        out += u"] ";
    }
    if (m_shows.sent) {
        out += mark;
    }
}

void LineStamper::appendClock(QString &out, qint64 wallMs)
{
    const qint64 second = wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000;
    if (second != m_clockSecond) {
        const QTime time = QDateTime::fromMSecsSinceEpoch(second * 1000).time();
        putTwoDigits(m_clock, time.hour());
        m_clock[2] = u':';
        putTwoDigits(m_clock + 3, time.minute());
        m_clock[5] = u':';
        putTwoDigits(m_clock + 6, time.second());
        m_clockSecond = second;
    }
    const int ms = int(wallMs - second * 1000);
    char16_t stamp[12];
    std::copy(std::begin(m_clock), std::end(m_clock), stamp);
    stamp[8] = u'.';
    stamp[9] = char16_t(u'0' + ms / 100);
    putTwoDigits(stamp + 10, ms % 100);
    out += QStringView(stamp, 12);
}

qint64 LineStamper::takeAnswerNs(qint64 steadyNs)
{
    if (m_answerFromNs < 0 || !showsAnswers()) {
        return -1;
    }
    const qint64 ns = std::max<qint64>(steadyNs - m_answerFromNs, 0);
    m_answerFromNs = -1;
    return ns;
}
