// Loads settings documents of just under the 1 MiB limit, each shaped to make one part of the reading work hard,
// and prints the time of DeviceConfig::FromXML (and of a save where the document loads). Goal: under 100 ms each.
#include "config/device_config.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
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
