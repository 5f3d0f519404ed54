// Loads settings documents of just under the 1 MiB limit, each shaped to make one part of the reading work hard,
// and prints the time of DeviceConfig::FromXML (and of a save where the document loads). Goal: under 100 ms each.
#include "config/device_config.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

constexpr qsizetype Limit = 1024 * 1024;
constexpr int Rounds = 5;

// Repeats a piece between a head and a tail as often as the limit allows.
QByteArray fill(const QByteArray &head, const std::function<QByteArray(int)> &piece, const QByteArray &tail)
{
    QByteArray document = head;
    for (int i = 0;; ++i) {
        const QByteArray next = piece(i);
        if (document.size() + next.size() + tail.size() > Limit)
            break;
        document += next;
    }
    return document + tail;
}

QByteArray deep(const QByteArray &head, const QByteArray &tail)
{
    const QByteArray open = "<a>";
    const QByteArray close = "</a>";
    const qsizetype levels = (Limit - head.size() - tail.size()) / (open.size() + close.size());
    return head + open.repeated(levels) + close.repeated(levels) + tail;
}

// Names built to collide in a hash table with a fixed hash: FNV-1a over the code points, one separator after the
// namespace and one after the local name, kept in an open-addressing table indexed by the low bits. (The settings
// reader once checked duplicate attributes that way, which such names made quadratic.) Three blocks of four letters
// or digits, each block chosen among those that lead to the same low bits from where the one before ended, so every
// name ends in the same table slot for any table of up to 2^18 entries.
std::vector<QByteArray> collidingNames(const QByteArray &namespaceUri, size_t count)
{
    constexpr std::uint64_t Prime = 1099511628211ULL;
    constexpr std::uint64_t Mask = (1U << 18) - 1;
    constexpr char32_t Separator = 0x110000;
    std::uint64_t state = 14695981039346656037ULL;
    for (const char c : namespaceUri)
        state = (state ^ std::uint64_t(c)) * Prime;
    state = ((state ^ Separator) * Prime) & Mask;

    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const auto after = [&](std::uint64_t from, const char *block) {
        for (int k = 0; k < 4; ++k)
            from = (from ^ std::uint64_t(block[k])) * Prime;
        return from & Mask;
    };
    const auto eachBlock = [&](bool first, const std::function<void(const char *)> &visit) {
        char block[4];
        for (const char a : alphabet) {
            // A name starts with a letter, and not with the reserved "xml".
            if (first && ((a >= '0' && a <= '9') || a == 'x' || a == 'X'))
                continue;
            block[0] = a;
            for (const char b : alphabet) {
                block[1] = b;
                for (const char c : alphabet) {
                    block[2] = c;
                    for (const char d : alphabet) {
                        block[3] = d;
                        visit(block);
                    }
                }
            }
        }
    };

    std::vector<QByteArray> names = {QByteArray()};
    for (int level = 0; level < 3; ++level) {
        std::vector<std::uint32_t> reached(Mask + 1, 0);
        eachBlock(level == 0, [&](const char *block) { ++reached[after(state, block)]; });
        const std::uint64_t target = std::uint64_t(std::max_element(reached.begin(), reached.end()) - reached.begin());
        std::vector<QByteArray> blocks;
        eachBlock(level == 0, [&](const char *block) {
            if (after(state, block) == target)
                blocks.push_back(QByteArray(block, 4));
        });
        std::vector<QByteArray> longer;
        for (const QByteArray &name : names) {
            for (const QByteArray &block : blocks) {
                if (longer.size() == count)
                    break;
                longer.push_back(name + block);
            }
        }
        names = std::move(longer);
        state = target;
    }
    if (names.size() < count)
        throw std::logic_error("too few colliding names");
    return names;
}

struct Case
{
    const char *name;
    QByteArray document;
};

std::vector<Case> cases()
{
    const QByteArray general = "<Config><Menu name=\"General\" version=\"v1.0.0.0\">";
    const QByteArray codec0 = "<Menu name=\"AudioCodec\" version=\"v2.0.0.0\">";
    std::vector<Case> all;
    all.push_back(
        {"many attributes on one element", fill(
                                               "<Config><Menu name=\"General\" version=\"v1.0.0.0\"",
                                               [](int i) { return " a" + QByteArray::number(i, 36) + "=\"\""; },
                                               "><Option name=\"Nickname\">x</Option></Menu></Config>")});
    all.push_back({"many attributes, namespaced",
                   fill(
                       "<Config xmlns:k=\"urn:k\"><Menu name=\"General\" version=\"v1.0.0.0\"",
                       [](int i) { return " k:a" + QByteArray::number(i, 36) + "=\"\""; }, "/></Config>")});
    // At least five bytes each, so this many are never run out of.
    const std::vector<QByteArray> attributes = collidingNames(QByteArray(), size_t(Limit / 5));
    all.push_back(
        {"many attributes, colliding names", fill(
                                                 "<Config><Menu name=\"General\" version=\"v1.0.0.0\"",
                                                 [&](int i) { return " " + attributes.at(size_t(i)) + "=\"\""; },
                                                 "><Option name=\"Nickname\">x</Option></Menu></Config>")});
    const std::vector<QByteArray> prefixes = collidingNames("http://www.w3.org/2000/xmlns/", size_t(Limit / 5));
    all.push_back({"many namespace declarations, colliding",
                   fill(
                       "<Config", [&](int i) { return " xmlns:" + prefixes.at(size_t(i)) + "=\"urn:k\""; },
                       "><Menu name=\"General\" version=\"v1.0.0.0\"><Option name=\"Nickname\">x</Option></Menu>"
                       "</Config>")});
    all.push_back({"many empty elements", fill(
                                              "<Config>", [](int) { return QByteArray("<a/>"); }, "</Config>")});
    all.push_back(
        {"many groups at codec layout 0", fill(
                                              "<Config>", [&](int) { return codec0 + "</Menu>"; }, "</Config>")});
    all.push_back({"many options in the codec group",
                   fill(
                       "<Config><Menu name=\"AudioCodec\" version=\"v2.3.0.0\">",
                       [](int) { return QByteArray("<Option name=\"x\"/>"); }, "</Menu></Config>")});
    all.push_back(
        {"many sub-groups in the user settings",
         fill(
             "<Config><Menu name=\"UserSettings\" version=\"v1.3.0.0\">",
             [](int) { return QByteArray("<OptionCategory name=\"ReminderInterval\"/>"); }, "</Menu></Config>")});
    all.push_back({"deep nesting", deep("<Config>", "</Config>")});
    all.push_back(
        {"deep nesting in the name", deep(general + "<Option name=\"Nickname\">", "</Option></Menu></Config>")});
    all.push_back({"deep nesting in a replaced codec option",
                   deep("<Config>" + codec0 + "<Option name=\"VoiceQuality\">", "</Option></Menu></Config>")});
    all.push_back({"long text", fill(
                                    general + "<Option name=\"Nickname\">", [](int) { return QByteArray("x"); },
                                    "</Option></Menu></Config>")});
    all.push_back({"long text of references",
                   fill(
                       "<Config><Menu name=\"AudioCodec\" version=\"v2.3.0.0\"><Option name=\"Profile\">",
                       [](int) { return QByteArray("&amp;&#13;"); }, "</Option></Menu></Config>")});
    all.push_back({"long comment", fill(
                                       "<Config><!--", [](int) { return QByteArray("- "); }, "--></Config>")});
    return all;
}

struct Times
{
    double median;
    double best;
};

// The machine may be shared: the median shows the usual time, the best one what the code itself costs.
Times millisecondsOf(const std::function<void()> &work)
{
    std::vector<double> times;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return Times{times[times.size() / 2], times.front()};
}

} // namespace

int main(int argc, char *argv[])
{
    // The fields log what they refuse; the log goes to a throw-away home folder.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication application(argc, argv);
    std::printf("settings document loads, median (best) of %d rounds; goal: under 100 ms each\n", Rounds);
    for (const Case &c : cases()) {
        const QString path = home.filePath(QStringLiteral("settings.xml"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(c.document) != c.document.size())
            return 1;
        file.close();
        bool loaded = false;
        const Times load = millisecondsOf([&] { loaded = DeviceConfig::FromXML(path).Success(); });
        std::printf("  %-40s %8lld bytes  load %7.2f (%6.2f) ms, %s", c.name, static_cast<long long>(c.document.size()),
                    load.median, load.best, loaded ? "loaded" : "refused");
        if (loaded) {
            const DeviceConfig config = DeviceConfig::FromXML(path).Data();
            bool saved = true;
            const Times save = millisecondsOf([&] {
                try {
                    config.SaveXML(home.filePath(QStringLiteral("saved.xml")));
                } catch (const std::runtime_error &) {
                    saved = false;
                }
            });
            std::printf("; save %6.2f (%6.2f) ms, %s", save.median, save.best,
                        saved ? "written" : "refused: too large once escaped");
        }
        std::printf("\n");
    }
    return 0;
}
