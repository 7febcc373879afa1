/*
 * Splits a stream of SQL text, handed over in chunks, into complete statements, each returned with
 * a closing ';' whatever terminator ended it. `scan` keeps its quote, comment, escape and
 * multi-byte state in members between calls. It returns after each finished statement or when a
 * construct runs past the chunk end; the caller then passes the unconsumed bytes again, followed
 * by more. A DELIMITER line changes the terminator. Statements over the size limit are not emitted
 * but kept as a head plus a total size for `takeOversized`. Each emitted statement is fed to the
 * charset tracker so that later multi-byte text is read correctly, and `finish` flushes an
 * unterminated last statement.
 */
#include "core/engine/sql_splitter.h"

#include <array>
#include <cstring>

namespace keelvault {

namespace {

// How much of an oversized statement is kept to name it in the log.
constexpr size_t kOversizedHead = 512;
constexpr char kDirective[] = "delimiter";
// Nine: the array's length without its closing NUL.
constexpr size_t kDirectiveLength = sizeof kDirective - 1;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void rtrim(std::string& text) {
    while (!text.empty() && isSpace(text.back())) text.pop_back();
}

}  // namespace

SqlStatementSplitter::SqlStatementSplitter() {
    setDelimiter(";");
}

// The delimiter must not be empty, since `setSpecialBytes` reads its first byte; the DELIMITER
// path only calls this with a non-empty argument.
void SqlStatementSplitter::setDelimiter(std::string delimiter) {
    delimiter_ = std::move(delimiter);
    setSpecialBytes();
}

// Marks the bytes where the fast skip in `scan` must stop: lead bytes, quotes, comment openers and
// the first byte of the terminator. Rerun whenever the delimiter or `lead_` changes.
void SqlStatementSplitter::setSpecialBytes() {
    special_ = lead_;
    for (unsigned char c : {'\'', '"', '`', '-', '#', '/'}) special_[c] = true;
    special_[static_cast<unsigned char>(delimiter_[0])] = true;
}

// `size_` counts every byte of the statement, kept or not. For example, with 100 bytes held and a
// 5000-byte chunk over the limit, 412 bytes are added, making a 512-byte head, and later chunks
// are only counted.
void SqlStatementSplitter::append(const char* data, size_t size) {
    size_ += size;
    if (oversized_) return;
    if (text_.size() + size <= max_statement_) {
        text_.append(data, size);
        return;
    }
    // Too large to send: keep only its beginning to name it.
    oversized_ = true;
    if (text_.size() < kOversizedHead) text_.append(data, std::min(size, kOversizedHead - text_.size()));
}

bool SqlStatementSplitter::classifyComment(const char* p, const char* end, bool at_end, State& next,
                                           bool& executable) const {
    // p points at '/' followed by '*'. "/*!" and "/*M!" run on servers of
    // their version and later; version 999999 is a note for tools only.
    const char* q = p + 2;
    if (q == end) {
        if (!at_end) return false;
        next = State::BlockComment;
        executable = false;
        return true;
    }
    if (*q == 'M') {
        ++q;
        if (q == end && !at_end) return false;
    }
    if (q == end || *q != '!') {
        next = State::BlockComment;
        executable = false;
        return true;
    }
    ++q;
    static constexpr char kNever[] = "999999";
    for (size_t i = 0; i < 6; ++i) {
        if (q + i == end) {
            if (!at_end) return false;
            break;
        }
        if (q[i] != kNever[i]) {
            next = State::Normal;
            executable = true;
            return true;
        }
        if (i == 5) {
            next = State::BlockComment;
            executable = false;
            return true;
        }
    }
    next = State::Normal;
    executable = true;
    return true;
}

// Returns the count of bytes consumed. `completed_` tells whether the stop came from a finished
// statement, which is then in `out`.
size_t SqlStatementSplitter::scan(const char* data, size_t size, bool at_end, std::vector<std::string>& out) {
    completed_ = false;
    const char* p = data;
    const char* const end = data + size;
    // Start of the bytes not yet added to the pending text; used only while
    // the text is significant (before that, white space and comments are dropped).
    const char* span = p;

    // Copies the bytes since `span` only once the statement is significant, so leading white space
    // and comments never enter the text.
    auto keepUpTo = [&](const char* upto) {
        if (significant_ && upto > span) append(span, static_cast<size_t>(upto - span));
        span = upto;
    };
    auto becomeSignificant = [&](const char* at) {
        if (!significant_) {
            significant_ = true;
            span = at;
        }
    };
    // Keeps what was already scanned, so that only the undecided tail is handed back.
    auto needMore = [&]() {
        keepUpTo(p);
        return static_cast<size_t>(p - data);
    };

    while (p < end) {
        switch (state_) {
            // A byte after a lead byte is skipped, so a trail byte equal to a backslash or quote
            // neither escapes nor closes. `escape_` and `trail_` survive a chunk end.
            case State::Single:
            case State::Double: {
                const char quote = state_ == State::Single ? '\'' : '"';
                while (p < end) {
                    const char c = *p++;
                    if (trail_) {
                        trail_ = false;
                    } else if (escape_) {
                        escape_ = false;
                        // An escaped lead byte still owns the next byte.
                        trail_ = lead_[static_cast<unsigned char>(c)];
                    } else if (lead_[static_cast<unsigned char>(c)]) {
                        trail_ = true;
                    } else if (c == '\\') {
                        escape_ = true;
                    } else if (c == quote) {
                        state_ = State::Normal;
                        break;
                    }
                }
                continue;
            }
            // Backticks have no backslash escape. A doubled backtick closes and reopens, which
            // gives the same result, so a plain search for '`' is enough unless the charset has
            // lead bytes.
            case State::Backtick: {
                if (multibyte_) {
                    while (p < end) {
                        const char c = *p++;
                        if (trail_) {
                            trail_ = false;
                        } else if (lead_[static_cast<unsigned char>(c)]) {
                            trail_ = true;
                        } else if (c == '`') {
                            state_ = State::Normal;
                            break;
                        }
                    }
                    continue;
                }
                const void* close = std::memchr(p, '`', static_cast<size_t>(end - p));
                if (!close) {
                    p = end;
                } else {
                    p = static_cast<const char*>(close) + 1;
                    state_ = State::Normal;
                }
                continue;
            }
            case State::LineComment: {
                const void* eol = std::memchr(p, '\n', static_cast<size_t>(end - p));
                if (!eol) {
                    p = end;
                } else {
                    // Stops on the newline without taking it, so Normal handles it as white space
                    // or as kept text.
                    p = static_cast<const char*>(eol);
                    state_ = State::Normal;
                }
                continue;
            }
            case State::BlockComment:
                while (p < end) {
                    if (*p == '*') {
                        // A '*' ending the chunk needs the next byte to know whether it closes the
                        // comment.
                        if (p + 1 == end) {
                            if (!at_end) return needMore();
                            ++p;
                            break;
                        }
                        if (p[1] == '/') {
                            p += 2;
                            state_ = State::Normal;
                            break;
                        }
                    }
                    ++p;
                }
                continue;
            case State::Normal:
                break;
        }

        // The fast skip runs only inside a statement; before one, each byte must be checked for
        // white space and for the start of DELIMITER.
        if (significant_) {
            while (p < end && !special_[static_cast<unsigned char>(*p)]) ++p;
            if (p == end) break;
        }
        const char c = *p;
        if (!significant_ && isSpace(c)) {
            ++p;
            continue;
        }
        // A lead byte as the chunk's last byte waits for its trail byte so the pair stays
        // together.
        if (lead_[static_cast<unsigned char>(c)]) {
            // A two-byte character of a name or word, whatever its second byte.
            if (end - p < 2 && !at_end) return needMore();
            becomeSignificant(p);
            p += end - p < 2 ? 1 : 2;
            continue;
        }

        // A terminator split across chunks asks for more. On a match the text before it is kept
        // and the terminator is dropped; ";;" yields no empty statement.
        if (c == delimiter_[0]) {
            const size_t length = delimiter_.size();
            if (static_cast<size_t>(end - p) < length && !at_end) return needMore();
            if (static_cast<size_t>(end - p) >= length && std::memcmp(p, delimiter_.data(), length) == 0) {
                keepUpTo(p);
                p += length;
                span = p;
                if (!significant_) continue;  // nothing but a terminator
                complete(out);
                return static_cast<size_t>(p - data);
            }
        }

        // The statement becomes significant before the quote is passed, so the quote character
        // itself is kept.
        switch (c) {
            case '\'':
                becomeSignificant(p);
                state_ = State::Single;
                ++p;
                continue;
            case '"':
                becomeSignificant(p);
                state_ = State::Double;
                ++p;
                continue;
            case '`':
                becomeSignificant(p);
                state_ = State::Backtick;
                ++p;
                continue;
            // Comments inside a statement stay in its text; before a statement they are dropped.
            case '#':
                state_ = State::LineComment;
                ++p;
                continue;
            // "--" opens a comment only before white space, a control byte or the input end, so
            // "a--1" stays text; deciding needs three bytes.
            case '-': {
                if (end - p < 3 && !at_end) return needMore();
                const bool dashes = end - p >= 2 && p[1] == '-';
                if (dashes && (end - p == 2 || isSpace(p[2]) || static_cast<unsigned char>(p[2]) < ' ')) {
                    state_ = State::LineComment;
                    p += 2;
                    continue;
                }
                break;
            }
            // An executable comment keeps its opener and stays in Normal state, so its body is
            // split like plain text.
            case '/': {
                if (end - p < 2 && !at_end) return needMore();
                if (end - p >= 2 && p[1] == '*') {
                    State next = State::BlockComment;
                    bool executable = false;
                    if (!classifyComment(p, end, at_end, next, executable)) return needMore();
                    if (executable) {
                        // Executable text up to its "*/", which is plain text here.
                        becomeSignificant(p);
                        p += 2;
                    } else {
                        state_ = State::BlockComment;
                        p += 2;
                    }
                    continue;
                }
                break;
            }
            default:
                break;
        }

        // Checked only at a statement's start, case-insensitively, and it needs a space or tab
        // after the word. For example, "DELIMITER $$\n" sets "$$"; an empty argument leaves the
        // terminator unchanged, and the line itself is dropped.
        if (!significant_ && (c == 'd' || c == 'D')) {
            // "DELIMITER x" on its own: the rest of its line names the new terminator.
            const size_t avail = static_cast<size_t>(end - p);
            if (avail < kDirectiveLength + 1 && !at_end) return needMore();
            bool directive = avail >= kDirectiveLength + 1 && (p[kDirectiveLength] == ' ' || p[kDirectiveLength] == '\t');
            for (size_t i = 0; directive && i < kDirectiveLength; ++i) directive = lower(p[i]) == kDirective[i];
            if (directive) {
                const char* arg = p + kDirectiveLength;
                const void* found = std::memchr(arg, '\n', static_cast<size_t>(end - arg));
                if (!found && !at_end) return needMore();
                const char* eol = found ? static_cast<const char*>(found) : end;
                while (arg < eol && isSpace(*arg)) ++arg;
                const char* stop = arg;
                // A quote that is never closed takes the rest of the line.
                if (arg < eol && (*arg == '\'' || *arg == '"' || *arg == '`')) {
                    const char quote = *arg++;
                    stop = arg;
                    while (stop < eol && *stop != quote) ++stop;
                } else {
                    while (stop < eol && !isSpace(*stop)) ++stop;
                }
                if (stop > arg) setDelimiter(std::string(arg, static_cast<size_t>(stop - arg)));
                p = eol;
                span = p;
                continue;
            }
        }
        becomeSignificant(p);
        ++p;
    }
    keepUpTo(p);
    return static_cast<size_t>(p - data);
}

// With a custom terminator, trailing white space is trimmed; for example "END $$" gives "END;". An
// oversized statement replaces any earlier one not yet taken.
void SqlStatementSplitter::complete(std::vector<std::string>& out) {
    if (delimiter_ != ";") rtrim(text_);
    if (oversized_) {
        last_oversized_ = Oversized{text_, size_};
    } else {
        // Done before the next bytes are read, so a charset switch in this statement governs the
        // text that follows.
        followCharset(text_);
        text_ += ';';
        out.push_back(text_);
    }
    completed_ = true;
    text_.clear();
    significant_ = false;
    oversized_ = false;
    size_ = 0;
}

// Adds ';' only when the text does not already end with one. The delimiter and charset carry over;
// quote and comment state do not.
void SqlStatementSplitter::finish(std::vector<std::string>& out) {
    if (significant_) {
        rtrim(text_);
        if (oversized_) {
            last_oversized_ = Oversized{text_, size_};
        } else {
            followCharset(text_);
            if (text_.empty() || text_.back() != ';') text_ += ';';
            out.push_back(text_);
        }
    }
    dropPending();
}

// Holds at most one entry, so callers check after each scan.
std::optional<SqlStatementSplitter::Oversized> SqlStatementSplitter::takeOversized() {
    std::optional<Oversized> taken = std::move(last_oversized_);
    last_oversized_.reset();
    return taken;
}

// `lead_` is rebuilt only when the charset name changes; `multibyte_` turns on the byte-by-byte
// backtick scan.
void SqlStatementSplitter::followCharset(std::string_view statement) {
    const std::string before = charset_.name();
    charset_.follow(statement);
    if (charset_.name() == before) return;
    lead_ = leadBytesOf(charset_.name());
    multibyte_ = false;
    for (const bool lead : lead_) multibyte_ = multibyte_ || lead;
    setSpecialBytes();
}

void SqlStatementSplitter::dropPending() {
    text_.clear();
    state_ = State::Normal;
    escape_ = false;
    trail_ = false;
    significant_ = false;
    oversized_ = false;
    size_ = 0;
}

// Unlike `dropPending`, this also restores ';' and forgets any oversized record.
void SqlStatementSplitter::reset() {
    dropPending();
    setDelimiter(";");
    completed_ = false;
    last_oversized_.reset();
}

}  // namespace keelvault
