// The module's side: the connection component, its shared use, and the validation of the
// answers, on the server embedded in the process.

#include "serverenv.h"

#include "host/connection.h"
#include "host/errors.h"
#include "host/hostui.h"
#include "host/httpchannel.h"
#include "methods/embedded.h"
#include "platform/settings.h"
#include "tools/import.h"

#include <QRegularExpression>
#include <QSettings>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

class ServerConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousSettings = platform::settings::filePath();
        platform::settings::setFilePath(m_dir.filePath(QStringLiteral("homologa.ini")));
        configure(QString(), 0);
        setHostUi(&m_ui);
        server::Database db(server::DatabaseSpec::parse(databasePath()));
        server::importDocument(db, kSampleDocument);
    }
    void TearDown() override
    {
        server::closeEmbedded();
        setHostUi(nullptr);
        platform::settings::setFilePath(m_previousSettings);
    }
    QString databasePath() const { return m_dir.filePath(QStringLiteral("embedded.db")); }
    void configure(const QString &host, int port)
    {
        QSettings settings(platform::settings::filePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("host/server_host"), host);
        settings.setValue(QStringLiteral("host/server_port"), port);
        settings.setValue(QStringLiteral("server/database"), databasePath());
    }

    QTemporaryDir m_dir;
    QString m_previousSettings;
    ScriptedHostUi m_ui;
};

TEST_F(ServerConnection, ConnectServerCountsUsesAndOpensOnlyOnce)
{
    TNetConnection net(QStringLiteral("netGrupSoliHom"), kMain);
    QStringList uses;
    ConnectServer(uses, net, true);
    EXPECT_EQ(uses, QStringList{QStringLiteral("netGrupSoliHom=1")});
    EXPECT_TRUE(net.connected());
    ConnectServer(uses, net, true);
    EXPECT_EQ(ConnectionUses(uses, QStringLiteral("netGrupSoliHom")), 2);
    EXPECT_EQ(net.openCount(), 1);
    ConnectServer(uses, net, false);
    EXPECT_TRUE(net.connected());
    ConnectServer(uses, net, false);
    EXPECT_FALSE(net.connected());
    ConnectServer(uses, net, false);  // never below 0, and the connection stays closed
    EXPECT_EQ(uses, QStringList{QStringLiteral("netGrupSoliHom=0")});
    EXPECT_FALSE(net.connected());
}

TEST_F(ServerConnection, KeepConnectedHoldsOneUseAcrossCalls)
{
    auto callBracketed = [](QStringList &uses, TNetConnection &net) {
        ConnectServer(uses, net, true);
        const ServerAnswer answer = net.call(QStringLiteral("GetInitialData"), {QStringLiteral("0001")});
        ConnectServer(uses, net, false);
        return answer;
    };
    TNetConnection kept(QStringLiteral("netGrupSoliHom"), kMain);
    QStringList keptUses;
    ConnectServer(keptUses, kept, true);  // held from the screen's creation
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(callBracketed(keptUses, kept).ok);
    EXPECT_EQ(kept.openCount(), 1);
    EXPECT_TRUE(kept.connected());
    ConnectServer(keptUses, kept, false);  // the screen closes
    EXPECT_FALSE(kept.connected());

    TNetConnection each(QStringLiteral("netGrupSoliHom"), kMain);
    QStringList uses;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(callBracketed(uses, each).ok);
    EXPECT_EQ(each.openCount(), 5);
    EXPECT_FALSE(each.connected());
}

TEST_F(ServerConnection, HostAndPortAreReadBeforeEveryConnect)
{
    TNetConnection net(QStringLiteral("netGPatch"), kPatch);
    configure(QStringLiteral("127.0.0.1"), 1);
    EXPECT_FALSE(net.open());
    EXPECT_TRUE(net.lastError().contains(QStringLiteral("127.0.0.1:1"))) << net.lastError().toStdString();
    const ServerAnswer unreachable = net.call(QStringLiteral("getVersaoProd"), {kProduct});
    EXPECT_FALSE(unreachable.ok);
    EXPECT_TRUE(unreachable.error.contains(QStringLiteral("127.0.0.1:1")));
    configure(QString(), 0);
    // A call on a closed connection opens it, now in process.
    QString product = kProduct;
    const ServerAnswer answer = net.call(QStringLiteral("getVersaoProd"), {RemoteArg::ref(product)});
    ASSERT_TRUE(answer.ok) << answer.error.toStdString();
    EXPECT_TRUE(net.connected());
    EXPECT_EQ(net.host(), QString());
    EXPECT_EQ(answer.data.toArray()[1].toString(), QStringLiteral("01"));
    EXPECT_EQ(answer.out, (QJsonArray{kProduct}));
    EXPECT_EQ(product, kProduct);
}

TEST_F(ServerConnection, CheckResultServShowsTheFailureAndStops)
{
    TNetConnection net(QStringLiteral("netGrupSoliHom"), kMain);
    const ServerAnswer good = net.call(QStringLiteral("getReleaseProd"), {kProduct});
    EXPECT_EQ(Consiste::CheckResultServ(good, true, 0).toArray()[0].toString(), QStringLiteral("501023"));
    const ServerAnswer bad = net.call(QStringLiteral("getReleaseProd"), {QStringLiteral("0000000099")});
    EXPECT_THROW(Consiste::CheckResultServ(bad, true, 0), EAbort);
    ASSERT_EQ(m_ui.messages().size(), 1);
    EXPECT_TRUE(m_ui.messages()[0].contains(QStringLiteral("0000000099")));
    EXPECT_EQ(m_ui.shown()[0].type, DialogType::Error);
    // Without the abort flag the error is shown and an undefined value comes back.
    EXPECT_TRUE(Consiste::CheckResultServ(bad, false, 0).isUndefined());
    // An element of an array answer that carries a failure is refused as well.
    EXPECT_THROW(Consiste::CheckResultServ(QJsonValue(QJsonObject{{QStringLiteral("ok"), false},
                                                                  {QStringLiteral("error"), QStringLiteral("falhou")}}),
                                           true, 0),
                 EAbort);
    const QJsonArray initial = Consiste::CheckResultServ(net.call(QStringLiteral("GetInitialData"), {QStringLiteral("0001")}), true, 0).toArray();
    EXPECT_TRUE(Consiste::CheckResultServ(initial[0], true, 0).isObject());
    // The host database's subject query, served by the same server.
    EXPECT_EQ(qryVerificaAssunto(QStringLiteral("00010")).rows.size(), 1);
    EXPECT_TRUE(qryVerificaAssunto(QStringLiteral("00020")).rows.isEmpty());
}

}  // namespace

namespace {

TEST(ServerDatabaseText, EveryAddressFormOfLibpqIsReadAndNoPasswordIsEverShown)
{
    struct Case {
        QString text;
        QString host, user, password, dbName, options;
        int port;
    } cases[] = {
        {QStringLiteral("postgresql://%2Fvar%2Frun%2Fpostgresql/homologa"), QStringLiteral("/var/run/postgresql"), {}, {},
         QStringLiteral("homologa"), {}, 0},
        {QStringLiteral("postgresql://ana:s%40nha%3A1@[::1]:5433/db?sslmode=require&schema=s"), QStringLiteral("::1"),
         QStringLiteral("ana"), QStringLiteral("s@nha:1"), QStringLiteral("db"), QStringLiteral("sslmode=require"), 5433},
        {QStringLiteral("postgres://a@h1:5432,h2:5433/db"), QStringLiteral("h1,h2"), QStringLiteral("a"), {}, QStringLiteral("db"),
         QStringLiteral("port=5432,5433"), 0},
        {QStringLiteral("postgresql:///db?host=/tmp/pg"), QStringLiteral("/tmp/pg"), {}, {}, QStringLiteral("db"), {}, 0},
        {QStringLiteral("host=/tmp/pg port=5432 dbname=homologa password='a b'"), QStringLiteral("/tmp/pg"), {}, QStringLiteral("a b"),
         QStringLiteral("homologa"), {}, 5432},
    };
    for (const Case &c : cases) {
        const server::DatabaseSpec spec = server::DatabaseSpec::parse(c.text);
        EXPECT_EQ(spec.engine, server::DatabaseSpec::Engine::Postgres) << c.text.toStdString();
        EXPECT_EQ(spec.host, c.host) << c.text.toStdString();
        EXPECT_EQ(spec.port, c.port) << c.text.toStdString();
        EXPECT_EQ(spec.user, c.user) << c.text.toStdString();
        EXPECT_EQ(spec.password, c.password) << c.text.toStdString();
        EXPECT_EQ(spec.dbName, c.dbName) << c.text.toStdString();
        EXPECT_EQ(spec.options, c.options) << c.text.toStdString();
        EXPECT_FALSE(!c.password.isEmpty() && spec.describe().contains(c.password)) << c.text.toStdString();
    }
    // Refused without a word of the text.
    for (const QString &text : {QStringLiteral("postgresql://u:segredo@host:porta/db"), QStringLiteral("postgresql://u:segredo@[::1/db"),
                                QStringLiteral("postgresql://u:segredo@h/db?semvalor"), QStringLiteral("mysql://u:segredo@h/db"),
                                QStringLiteral("host=h password=segredo semigual")}) {
        try {
            server::DatabaseSpec::parse(text);
            ADD_FAILURE() << "accepted: " << text.toStdString();
        } catch (const server::ServerError &error) {
            EXPECT_FALSE(error.message().contains(QStringLiteral("segredo"))) << error.message().toStdString();
        }
    }
}


// A server that answers each request it reads (a head and its Content-Length body) with the
// next of its canned answers, closing the connection after those marked so, and serving
// the next connection when the client opens one.
class CannedServer {
public:
    struct Answer {
        QByteArray bytes;
        bool close = false;
    };

    explicit CannedServer(QList<Answer> answers) : m_answers(std::move(answers))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~CannedServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }
    // Waits until the server has closed `count` connections (on the loopback, the client's
    // side has then seen it).
    void waitUntilClosed(int count) const
    {
        for (int i = 0; i < 2000 && m_closed < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QByteArray firstRequest() const { return m_firstRequest; }

private:
    void serve()
    {
        for (qsizetype next = 0; next < m_answers.size();) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            ++m_accepted;
            QByteArray in;
            bool open = true;
            while (open && next < m_answers.size()) {
                const qsizetype end = in.indexOf("\r\n\r\n");
                const QRegularExpressionMatch length =
                    QRegularExpression(QStringLiteral("Content-Length: (\\d+)")).match(QString::fromLatin1(in.left(end)));
                if (end < 0 || in.size() < end + 4 + length.captured(1).toInt()) {
                    char chunk[4096];
                    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    open = n > 0;
                    in.append(chunk, n > 0 ? n : 0);
                    continue;
                }
                if (m_firstRequest.isEmpty())
                    m_firstRequest = in.left(end + 4 + length.captured(1).toInt());
                in.remove(0, end + 4 + length.captured(1).toInt());
                const Answer &answer = m_answers[next++];
                ::send(fd, answer.bytes.constData(), size_t(answer.bytes.size()), MSG_NOSIGNAL);
                open = !answer.close;
            }
            ::close(fd);
            ++m_closed;
        }
    }

    QList<Answer> m_answers;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_accepted{0}, m_closed{0};
    QByteArray m_firstRequest;
    std::thread m_thread;
};

TEST(HttpChannelAnswers, EveryFramingIsReadABrokenOneFailsAndTheNextCallGoesThrough)
{
    using F = HttpChannel::Failure;
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde";
    const struct {
        const char *what;
        CannedServer::Answer answer;
        F failure;
        int connections;  // for this call and the next
    } cases[] = {
        {"Content-Length", {ok}, F::None, 1},
        {"chunks, with an extension and a trailer",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nX-Fim: 1\r\n\r\n"}, F::None, 1},
        {"the end of the connection", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabcde", true}, F::None, 2},
        {"HTTP/1.0", {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nabcde", true}, F::None, 2},
        {"an interim answer first", {"HTTP/1.1 100 Continue\r\n\r\n" + ok}, F::None, 1},
        {"closed by the server after a kept answer", {ok, true}, F::None, 2},
        {"cut short", {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nabcde", true}, F::Read, 2},
        {"a chunk size that is no number", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", true}, F::Read, 2},
        {"no HTTP at all", {"SSH-2.0-OpenSSH_9.2\r\n\r\n", true}, F::Read, 2},
    };
    for (const auto &c : cases) {
        CannedServer server({c.answer, {"HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"}});
        HttpChannel::Options options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = server.port();
        options.token = "segredo";
        options.timeoutMs = 2000;
        HttpChannel channel(options);
        HttpChannel::Reply reply;
        EXPECT_EQ(channel.post("/m/x", "{\"args\":[]}", reply), c.failure) << c.what;
        if (c.failure == F::None) {
            EXPECT_EQ(reply.status, 200) << c.what;
            EXPECT_EQ(reply.body, "abcde") << c.what;
        }
        if (c.answer.close)
            server.waitUntilClosed(1);
        ASSERT_EQ(channel.post("/m/y", "{}", reply), F::None) << c.what;
        EXPECT_EQ(reply.status, 201) << c.what;
        EXPECT_EQ(reply.body, "ok") << c.what;
        EXPECT_EQ(server.accepted(), c.connections) << c.what;
        EXPECT_EQ(server.firstRequest(),
                  "POST /m/x HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
                      + "\r\nAuthorization: Bearer segredo\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"args\":[]}")
            << c.what;
    }
    HttpChannel::Options nobody;
    nobody.host = QStringLiteral("127.0.0.1");
    nobody.port = 1;
    HttpChannel::Reply reply;
    EXPECT_EQ(HttpChannel(nobody).post("/m/x", "{}", reply), F::Connect);
}

}  // namespace
