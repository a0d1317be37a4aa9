#include "agents/process/LineProcess.h"

#include "agents/process/ShellEnvironment.h"
#include "app/AppLinks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int InterruptGraceMs = 1500;
constexpr int TerminateGraceMs = 3000;
constexpr qsizetype MaxErrorBytes = 16000;
constexpr qsizetype ErrorTrimBytes = 8000;
// Lines are handed out for at most this long before the event loop gets its turn again.
constexpr qint64 DeliverBudgetNs = 5'000'000;

std::optional<QString> decodeStrict(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool groupExists(qint64 group)
{
    // Once the leader is reaped the number stays reserved while any member lives, so a success
    // here means our own group.
    return group > 0 && (::kill(pid_t(-group), 0) == 0 || errno == EPERM);
}

void signalGroupOf(QProcess *process, qint64 group, int signal)
{
    if (group <= 0)
        return;
    // Right after the fork the child may not have made its own group yet.
    if (::kill(pid_t(-group), signal) != 0 && errno == ESRCH
        && process->state() != QProcess::NotRunning)
        ::kill(pid_t(group), signal);
}

// Keeps a child whose LineProcess is gone until it and its group have been stopped and reaped.
void stopAfterOwnerLeft(QProcess *process, qint64 group)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        signalGroupOf(process, group, SIGKILL);
        delete process; // reaps the leader
        return;
    }
    auto *reaper = new QObject(app);
    process->setParent(reaper);
    signalGroupOf(process, group, SIGTERM);
    QTimer::singleShot(TerminateGraceMs, reaper, [reaper, process, group] {
        if (groupExists(group))
            signalGroupOf(process, group, SIGKILL);
        if (process->state() == QProcess::NotRunning)
            reaper->deleteLater();
        else
            QObject::connect(process, &QProcess::finished, reaper, &QObject::deleteLater);
    });
}

} // namespace

LineProcess::LineProcess(const QString &executable,
    const QStringList &arguments,
    const QString &directory,
    QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
{
    m_process->setProgram(executable);
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(directory);
    QProcessEnvironment env = ShellEnvironment::processEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    env.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    env.insert(QStringLiteral("VOVEZOZ_AGENT_HOST"), AppLinks::bundleID());
    m_process->setProcessEnvironment(env);
    const pid_t parentPid = ::getpid();
    m_process->setChildProcessModifier([parentPid] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parentPid) // we died before the signal was armed
            ::_exit(StartFailedStatus);
    });

    connect(m_process, &QProcess::readyReadStandardOutput, this, &LineProcess::readOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &LineProcess::readErrors);
    connect(m_process, &QProcess::finished, this, [this](int code) { childEnded(code); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Write errors (a child that closed its input) and crashes need nothing here; only a
        // start that failed after run() returned would otherwise never end.
        if (error != QProcess::FailedToStart || m_stage != Stage::Running || m_exit)
            return;
        m_errors = tr("「%1」を実行できません（%2）")
                       .arg(m_process->program(), m_process->errorString())
                       .toUtf8();
        childEnded(StartFailedStatus);
    });
    m_stopTimer.setSingleShot(true);
    connect(&m_stopTimer, &QTimer::timeout, this, &LineProcess::escalate);
}

LineProcess::~LineProcess()
{
    m_process->disconnect(this);
    m_stopTimer.stop();
    if (m_process->state() != QProcess::NotRunning || (m_stopStep > 0 && groupAlive())) {
        stopAfterOwnerLeft(m_process, m_group);
        return;
    }
    // We may be inside one of its signals (a callback that drops us), so it goes later.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        m_process->setParent(app);
        m_process->deleteLater();
    }
}

Result<void> LineProcess::run()
{
    if (m_stage != Stage::Prepared)
        return Error(tr("このプロセスはすでに起動しています"));
    const QString program = m_process->program();
    const QFileInfo info(program);
    if (!info.exists())
        return Error(tr("「%1」が見つかりません").arg(program));
    if (!info.isFile() || !info.isExecutable())
        return Error(tr("「%1」は実行できるファイルではありません").arg(program));
    const QString directory = m_process->workingDirectory();
    if (!directory.isEmpty() && !QFileInfo(directory).isDir())
        return Error(tr("作業フォルダ「%1」がありません").arg(directory));

    m_process->start();
    if (m_process->state() == QProcess::NotRunning)
        return Error(tr("「%1」を実行できません（%2）").arg(program, m_process->errorString()));
    m_group = m_process->processId();
    m_stage = Stage::Running;
    return {};
}

void LineProcess::write(const QString &text)
{
    if (isRunning())
        m_process->write((text + u'\n').toUtf8());
}

void LineProcess::closeInput()
{
    m_process->closeWriteChannel();
}

void LineProcess::terminate()
{
    if (!isRunning())
        return;
    signalGroup(SIGINT);
    if (m_stopStep == 0) {
        m_stopStep = 1;
        m_stopTimer.start(InterruptGraceMs);
    }
}

bool LineProcess::isRunning() const
{
    return m_stage == Stage::Running && m_process->state() != QProcess::NotRunning;
}

qint64 LineProcess::processId() const
{
    return m_group;
}

QString LineProcess::stderrTail(const QByteArray &bytes)
{
    const auto byteAt = [&bytes](qsizetype i) { return uchar(bytes.at(i)); };
    const qsizetype size = bytes.size();
    // Trimming the front from a byte count may have cut into a multi-byte character.
    qsizetype begin = 0;
    while (begin < size && begin < 3 && (byteAt(begin) & 0xC0) == 0x80)
        ++begin;
    // A child killed mid-write leaves a character unfinished at the end.
    qsizetype end = size;
    for (qsizetype i = size - 1; i >= begin && i >= size - 4; --i) {
        const uchar c = byteAt(i);
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (size - i < need)
            end = i;
        break;
    }
    // Other invalid bytes become replacement characters, so the message around them survives.
    const QString text = QString::fromUtf8(QByteArrayView(bytes).sliced(begin, end - begin));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (int i = 0; i < TailCharacters; ++i) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            break;
        start = previous;
    }
    return text.mid(start);
}

void LineProcess::readOutput()
{
    // Asking for exactly what is buffered hands over QProcess's own block without a copy.
    for (qint64 available; (available = m_process->bytesAvailable()) > 0;)
        m_chunks.append(m_process->read(available));
    deliver();
}

void LineProcess::readErrors()
{
    m_errors += m_process->readAllStandardError();
    if (m_errors.size() > MaxErrorBytes) {
        const qsizetype excess = m_errors.size() - MaxErrorBytes;
        m_errors.remove(0, (excess + ErrorTrimBytes - 1) / ErrorTrimBytes * ErrorTrimBytes);
    }
}

void LineProcess::deliver()
{
    // A callback that runs a nested event loop brings us back here; the outer pass goes on.
    if (m_delivering)
        return;
    m_delivering = true;
    const QPointer<LineProcess> alive(this);
    // A callback may destroy us, and with us the member it is running from.
    const auto emitLine = onLine;
    QElapsedTimer clock;
    clock.start();
    bool yielded = false;
    // Lines are cut from the chunks as they came; only a line that spans chunks is copied.
    while (!m_chunks.isEmpty()) {
        std::optional<QString> text;
        {
            const QByteArray &chunk = m_chunks.first();
            const qsizetype lf = chunk.indexOf('\n', m_chunkOffset);
            if (lf < 0) {
                m_partial += QByteArrayView(chunk).sliced(m_chunkOffset);
                m_chunks.removeFirst();
                m_chunkOffset = 0;
                continue;
            }
            QByteArrayView line(chunk.constData() + m_chunkOffset, lf - m_chunkOffset);
            QByteArray joined;
            if (!m_partial.isEmpty()) {
                m_partial += line;
                joined.swap(m_partial);
                line = joined;
            }
            if (!line.isEmpty() && emitLine)
                text = decodeStrict(line);
            m_chunkOffset = lf + 1;
            if (m_chunkOffset == chunk.size()) {
                m_chunks.removeFirst(); // `chunk` and `line` die here
                m_chunkOffset = 0;
            }
        }
        if (text) {
            emitLine(*text);
            if (!alive)
                return;
        }
        if (clock.nsecsElapsed() >= DeliverBudgetNs) {
            yielded = true;
            break;
        }
    }
    m_delivering = false;

    if (yielded) {
        if (!m_continuationQueued) {
            m_continuationQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_continuationQueued = false;
                    deliver();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    if (m_exit)
        finish();
}

void LineProcess::childEnded(int status)
{
    if (m_exit)
        return;
    // Whatever the child left in the pipes before it was reaped; a grandchild holding them
    // open gets no further hearing.
    readErrors();
    for (qint64 available; (available = m_process->bytesAvailable()) > 0;)
        m_chunks.append(m_process->read(available));
    m_exit = status;
    deliver();
}

void LineProcess::finish()
{
    if (m_stage == Stage::Ended)
        return;
    m_stage = Stage::Ended;
    const QPointer<LineProcess> alive(this);
    if (!m_partial.isEmpty()) {
        const std::optional<QString> last = decodeStrict(m_partial);
        m_partial.clear();
        if (last && onLine) {
            const auto emitLine = onLine;
            emitLine(*last);
            if (!alive)
                return;
        }
    }
    const QString tail = stderrTail(m_errors);
    m_errors.clear();
    if (onExit) {
        const auto emitExit = onExit;
        emitExit(*m_exit, tail);
    }
}

void LineProcess::escalate()
{
    if (!groupAlive())
        return;
    if (m_stopStep == 1) {
        signalGroup(SIGTERM);
        m_stopStep = 2;
        m_stopTimer.start(TerminateGraceMs);
    } else if (m_stopStep == 2) {
        signalGroup(SIGKILL);
        m_stopStep = 3;
    }
}

void LineProcess::signalGroup(int signal)
{
    signalGroupOf(m_process, m_group, signal);
}

bool LineProcess::groupAlive() const
{
    return groupExists(m_group);
}
