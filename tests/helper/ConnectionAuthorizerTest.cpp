// The helper's decision about a connection, with an authority that answers
// as the test says: what each refusal tells the user, and that one consent
// serves every connection of its process (and only of its process).
#include "LUNConnectionAuthorizer.h"

#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Outcome = tw::PolkitAuthority::Outcome;

class ScriptedAuthority : public tw::PolkitAuthority {
public:
    struct Question {
        tw::PolkitProcess process;
        bool interactive = false;
        Callback callback;
    };
    bool isAvailable(QString * = nullptr) override { return true; }
    void checkAuthorization(const tw::PolkitProcess &process, const QString &, bool allowUserInteraction,
                            Callback callback) override
    {
        questions.push_back({process, allowUserInteraction, callback});
        if (answerAtOnce)
            callback(answerFor(allowUserInteraction));
    }
    Answer answerFor(bool interactive) const
    {
        const Outcome outcome = interactive ? interactiveOutcome : quietOutcome;
        return {outcome == Outcome::Authorized, reason, outcome};
    }
    int interactiveQuestions() const
    {
        return int(std::count_if(questions.begin(), questions.end(), [](const Question &q) { return q.interactive; }));
    }

    bool answerAtOnce = true;
    Outcome interactiveOutcome = Outcome::Authorized;
    Outcome quietOutcome = Outcome::Challenge;
    QString reason = QStringLiteral("as the test says");
    std::vector<Question> questions;
};

tw::xpc::PeerCredentials peerFor(qint64 pid)
{
    tw::xpc::PeerCredentials peer;
    peer.pid = pid_t(pid);
    peer.uid = 4242; // neither root nor the helper's user
    peer.gid = 4242;
    peer.startTime = tw::xpc::processStartTime(pid_t(pid));
    return peer;
}

class ConnectionAuthorizerTest : public ::testing::Test {
protected:
    // The refusal given to the peer (empty: served); nullopt when not yet decided.
    std::optional<QString> decide(LUNConnectionAuthorizer &authorizer, qint64 pid)
    {
        auto result = std::make_shared<std::optional<QString>>();
        authorizer.authorize(peerFor(pid), [result](const QString &refusal) { *result = refusal; });
        return *result;
    }

    QString records() const { return m_environment.base() + QStringLiteral("/authorised"); }

    tw::test::TempEnvironment m_environment;
    ScriptedAuthority m_authority;
};

} // namespace

TEST_F(ConnectionAuthorizerTest, EachRefusalSaysWhatHappenedAndWhatToDo)
{
    struct Case {
        Outcome outcome;
        QStringList says;
        QStringList never;
    };
    const qint64 pid = ::getpid();
    const Case cases[] = {
        {Outcome::Cancelled, {QStringLiteral("cancelled"), QStringLiteral("Try again")},
         {QStringLiteral("An administrator must"), QStringLiteral("must allow")}},
        {Outcome::NoAgent,
         {QStringLiteral("No polkit authentication agent"), QStringLiteral("pkttyagent --process %1").arg(pid),
          QStringLiteral("try again")},
         {QStringLiteral("administrator"), QStringLiteral("must allow")}},
        {Outcome::Refused,
         {QStringLiteral("polkit refused"), QStringLiteral("as the test says"), QStringLiteral("try again"),
          QStringLiteral("an administrator must allow the action com.zavrin.Tidewell.FileSystemHelper")},
         {QStringLiteral("cancelled")}},
        {Outcome::NoAnswer, {QStringLiteral("as the test says"), QStringLiteral("Start the system's D-Bus and polkit")},
         {QStringLiteral("cancelled")}},
    };
    for (const Case &each : cases) {
        ScriptedAuthority authority;
        authority.interactiveOutcome = each.outcome;
        LUNConnectionAuthorizer authorizer(&authority, records());
        const std::optional<QString> refusal = decide(authorizer, pid);
        ASSERT_TRUE(refusal.has_value());
        for (const QString &words : each.says)
            EXPECT_TRUE(refusal->contains(words)) << qPrintable(*refusal) << " lacks: " << qPrintable(words);
        for (const QString &words : each.never)
            EXPECT_FALSE(refusal->contains(words)) << qPrintable(*refusal) << " has: " << qPrintable(words);
        EXPECT_FALSE(QFile::exists(records())) << "a refused process is not remembered";
    }
}

// One question per process: later connections of the process are served on
// the consent given (polkit is asked again without interaction, so a rule
// that now says no still counts); another process is asked; connections
// that come while the question is open wait for its answer.
TEST_F(ConnectionAuthorizerTest, OneConsentServesEveryConnectionOfItsProcessOnly)
{
    m_authority.answerAtOnce = false;
    LUNConnectionAuthorizer authorizer(&m_authority, records());
    const qint64 self = ::getpid();
    auto first = std::make_shared<std::optional<QString>>();
    auto second = std::make_shared<std::optional<QString>>();
    authorizer.authorize(peerFor(self), [first](const QString &refusal) { *first = refusal; });
    authorizer.authorize(peerFor(self), [second](const QString &refusal) { *second = refusal; });
    ASSERT_EQ(m_authority.questions.size(), 1u) << "the second connection waits for the open question";
    EXPECT_TRUE(m_authority.questions[0].interactive);
    m_authority.questions[0].callback(m_authority.answerFor(true));
    EXPECT_EQ(*first, QString());
    EXPECT_EQ(*second, QString());

    m_authority.answerAtOnce = true;
    EXPECT_EQ(decide(authorizer, self), QString());
    EXPECT_EQ(m_authority.interactiveQuestions(), 1) << "asked again in the same process";
    // A restarted helper reads the consent from its file.
    LUNConnectionAuthorizer restarted(&m_authority, records());
    EXPECT_EQ(decide(restarted, self), QString());
    EXPECT_EQ(m_authority.interactiveQuestions(), 1);

    m_authority.quietOutcome = Outcome::Refused;
    const std::optional<QString> refused = decide(authorizer, self);
    EXPECT_TRUE(refused && refused->contains(QLatin1String("polkit refused"))) << qPrintable(refused.value_or(QString()));

    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    EXPECT_EQ(decide(authorizer, other.processId()), QString());
    EXPECT_EQ(m_authority.interactiveQuestions(), 2) << "another process is asked";
    other.kill();
    other.waitForFinished();
}

// The installation's consent: a process noted in the records file is not
// asked; a record of another program in that process (an executable of
// another inode), or a file others may write, counts for nothing.
TEST_F(ConnectionAuthorizerTest, ARecordedProcessIsServedOnlyAsTheProgramItWasAndOnlyFromAProtectedFile)
{
    const qint64 self = ::getpid();
    const auto process = LUNConnectionAuthorizer::processOf(self, 4242);
    ASSERT_TRUE(process);

    LUNConnectionAuthorizer::Process otherProgram = *process;
    otherProgram.inode += 1;
    ASSERT_TRUE(LUNConnectionAuthorizer::remember(records(), otherProgram));
    {
        LUNConnectionAuthorizer authorizer(&m_authority, records());
        EXPECT_EQ(decide(authorizer, self), QString());
        EXPECT_EQ(m_authority.interactiveQuestions(), 1);
    }

    ASSERT_TRUE(QFile::remove(records()));
    ASSERT_TRUE(LUNConnectionAuthorizer::remember(records(), *process));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(records()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        LUNConnectionAuthorizer authorizer(&m_authority, records());
        EXPECT_EQ(decide(authorizer, self), QString());
        EXPECT_EQ(m_authority.interactiveQuestions(), 1) << "the recorded process was asked";
    }

    // Kept where the folder is reached through a link, as /var/run is.
    const QString linked = m_environment.base() + QStringLiteral("/run-link");
    ASSERT_TRUE(QFile::link(m_environment.base(), linked));
    ASSERT_TRUE(LUNConnectionAuthorizer::remember(linked + QStringLiteral("/linked"), *process));
    EXPECT_EQ(LUNConnectionAuthorizer::rememberedIn(linked + QStringLiteral("/linked")).size(), 1);

    ASSERT_EQ(::chmod(QFile::encodeName(records()).constData(), 0622), 0);
    EXPECT_TRUE(LUNConnectionAuthorizer::rememberedIn(records()).isEmpty());
    LUNConnectionAuthorizer authorizer(&m_authority, records());
    EXPECT_EQ(decide(authorizer, self), QString());
    EXPECT_EQ(m_authority.interactiveQuestions(), 2);
}
