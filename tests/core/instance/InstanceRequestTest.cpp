/*
 * Checks how a request to an already running instance is parsed from command line arguments,
 * parsed from a line of JSON, and written back as such a line. The parsers are driven by tables: a
 * `_data` slot fills rows of input, expected validity and expected request, and the slot of the
 * same name runs once for each row. Refused input must come back with a non-empty error text. A
 * last test sends requests through ToLine and FromLine in turn, so that writer and reader are held
 * to the same format.
 */
#include "core/instance/InstanceRequest.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Lets QVariant carry an InstanceRequest, which the test tables need to store one in a column and
// QFETCH needs to read it back. The macro specializes a Qt template, so it has to stand at global
// scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(InstanceRequest)

namespace {

// Builds the expected value for a run. Fields that are not set here keep their defaults, so
// comparing with the parsed request also shows that the parser left them alone.
InstanceRequest Run(const QString& job, bool wait = false) {
    InstanceRequest request;
    request.Type = InstanceRequest::Kind::Run;
    request.Job = job;
    request.Wait = wait;
    return request;
}

// JSON written with single quotes, which moc and the eye read more easily inside C++ strings.
QByteArray Json(const char* text) {
    // Each single quote is replaced, even one after a backslash: `a\'b` becomes `a\"b`, which is
    // how the escaped text row gets a quote inside a JSON string. A text passed here therefore
    // cannot contain a real apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// Job and Wait keep their defaults, as a status request has no use for them.
InstanceRequest Status(bool json = false) {
    InstanceRequest request;
    request.Type = InstanceRequest::Kind::Status;
    request.Json = json;
    return request;
}

} // namespace

class InstanceRequestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The program's arguments, its path first, to a request; a normal start makes none.
    void fromArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("isValid");
        QTest::addColumn<bool>("isRequest");
        QTest::addColumn<InstanceRequest>("expected");

        // Puts the program path in front, as FromArguments expects it at index 0, so the rows list
        // just what follows it.
        const auto valid = [](const char* name, const QStringList& arguments,
                              const InstanceRequest& request) {
            QTest::newRow(name) << (QStringList{u"quillmere"_s} + arguments) << true << true
                                << request;
        };
        // The last two columns are fillers: the test returns before it reads them when the
        // arguments are refused.
        const auto invalid = [](const char* name, const QStringList& arguments) {
            QTest::newRow(name) << (QStringList{u"quillmere"_s} + arguments) << false << false
                                << InstanceRequest();
        };
        // A third outcome beside request and error: the arguments are accepted, but they hold no
        // request, so the optional is empty.
        const auto start = [](const char* name, const QStringList& arguments) {
            QTest::newRow(name) << (QStringList{u"quillmere"_s} + arguments) << true << false
                                << InstanceRequest();
        };

        start("no arguments", {});
        start("hidden start", {u"--hidden"_s});
        start("arguments of the app", {u"--hidden"_s, u"-platform"_s, u"offscreen"_s});
        // `--running` begins with `--run`, so a parser that compared prefixes would see a run
        // request here. It has to match the whole switch, or `--run=` with the equals sign.
        start("a job named like a switch is no switch", {u"--running"_s});

        valid("run", {u"--run"_s, u"Nightly"_s}, Run(u"Nightly"_s));
        valid("run with equals", {u"--run=Nightly"_s}, Run(u"Nightly"_s));
        valid("run and wait", {u"--run"_s, u"Nightly"_s, u"--wait"_s}, Run(u"Nightly"_s, true));
        valid("wait first", {u"--wait"_s, u"--run"_s, u"Nightly"_s}, Run(u"Nightly"_s, true));
        valid("name with spaces and quotes", {u"--run"_s, u"My \"docs\" backup"_s},
              Run(u"My \"docs\" backup"_s));
        // Just the first equals sign separates switch and name; the rest, `a=b`, is the job.
        valid("name with equals", {u"--run=a=b"_s}, Run(u"a=b"_s));
        // The equals form is the way to give a name that starts with dashes. In the two-argument
        // form such a word counts as a switch, as the refused row `--run --wait` shows.
        valid("name starting with dashes after equals", {u"--run=--odd"_s}, Run(u"--odd"_s));
        valid("japanese name", {u"--run"_s, u"写真のバックアップ"_s}, Run(u"写真のバックアップ"_s));
        valid("status", {u"--status"_s}, Status());
        valid("status as json", {u"--status"_s, u"--json"_s}, Status(true));
        valid("json first", {u"--json"_s, u"--status"_s}, Status(true));

        invalid("run without a job", {u"--run"_s});
        invalid("run followed by a switch", {u"--run"_s, u"--wait"_s});
        invalid("run with an empty job", {u"--run="_s});
        invalid("run twice", {u"--run"_s, u"a"_s, u"--run"_s, u"b"_s});
        invalid("run and status", {u"--run"_s, u"a"_s, u"--status"_s});
        invalid("status twice", {u"--status"_s, u"--status"_s});
        invalid("wait twice", {u"--run"_s, u"a"_s, u"--wait"_s, u"--wait"_s});
        invalid("wait alone", {u"--wait"_s});
        invalid("json alone", {u"--json"_s});
        invalid("wait with status", {u"--status"_s, u"--wait"_s});
        invalid("json with run", {u"--run"_s, u"a"_s, u"--json"_s});
        invalid("a second job", {u"--run"_s, u"a"_s, u"b"_s});
        // `--hidden` is accepted on a normal start but not beside a request, and the same
        // strictness holds for unknown switches in the next row.
        invalid("hidden with a request", {u"--status"_s, u"--hidden"_s});
        invalid("unknown switch with a request", {u"--status"_s, u"--verbose"_s});
    }

    void fromArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, isValid);
        QFETCH(bool, isRequest);
        QFETCH(InstanceRequest, expected);

        // Two layers: the Result tells whether the arguments were accepted, the optional inside it
        // whether they hold a request.
        const Result<std::optional<InstanceRequest>> request =
            InstanceRequest::FromArguments(arguments);
        QCOMPARE(request.HasValue(), isValid);
        if (!isValid) {
            // A refusal has no value to look at, so the test must end here, before the value is
            // read below.
            QVERIFY(!request.Error().isEmpty());
            return;
        }
        // The arrow reaches through the Result to the optional, so this asks for a request, not
        // for success.
        QCOMPARE(request->has_value(), isRequest);
        if (isRequest) {
            QCOMPARE(*request.Value(), expected);
        }
    }

    // What the running instance reads from the channel; anything but a request is refused
    // with a reason.
    void fromLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("isValid");
        QTest::addColumn<InstanceRequest>("expected");

        const auto valid = [](const char* name, const QByteArray& line,
                              const InstanceRequest& request) {
            QTest::newRow(name) << line << true << request;
        };
        const auto invalid = [](const char* name, const QByteArray& line) {
            QTest::newRow(name) << line << false << InstanceRequest();
        };

        valid("run", Json("{'request':'run','job':'Nightly','wait':true}"),
              Run(u"Nightly"_s, true));
        valid("run without wait", Json("{'request':'run','job':'Nightly'}"), Run(u"Nightly"_s));
        valid("status", Json("{'request':'status','json':false}"), Status());
        valid("status as json", Json("{'request':'status','json':true}"), Status(true));
        valid("status with defaults", Json("{'request':'status'}"), Status());
        // Written without Json() to show whitespace between the tokens. The carriage return at the
        // end must not spoil the line either, as a sender may end lines with CR LF.
        valid("spaces and a carriage return", " { \"request\" : \"status\" }\r", Status());
        valid("escaped text", Json("{'request':'run','job':'a\\'b\\\\c\\u00e9'}"),
              Run(u"a\"b\\cé"_s));

        invalid("empty", "");
        invalid("activation message", "show");
        invalid("not JSON", "run Nightly");
        invalid("truncated", Json("{'request':'run','job':'Nigh"));
        // The length is given because the third byte is zero; without it the QByteArray would end
        // after two bytes and the row would test less than it says.
        invalid("bytes that are no text", QByteArray("\xff\xfe\x00\x01{}", 6));
        invalid("array", Json("['run','Nightly']"));
        invalid("string", Json("'status'"));
        invalid("null", "null");
        invalid("empty object", "{}");
        invalid("unknown request", Json("{'request':'exit'}"));
        invalid("request as a number", Json("{'request':1}"));
        invalid("run without a job", Json("{'request':'run'}"));
        invalid("run with an empty job", Json("{'request':'run','job':''}"));
        invalid("job as a number", Json("{'request':'run','job':42}"));
        invalid("wait as text", Json("{'request':'run','job':'a','wait':'yes'}"));
        invalid("json as a number", Json("{'request':'status','json':1}"));
        // A member that is valid for a run is still refused in a status request, so each kind has
        // its own set of allowed members.
        invalid("member of another request", Json("{'request':'status','job':'a'}"));
        invalid("unknown member", Json("{'request':'run','job':'a','force':true}"));
        invalid("two documents", Json("{'request':'status'}{'request':'status'}"));
        // The brackets are balanced, so the text is not merely truncated. Parsing must end with an
        // error however deep the input nests.
        invalid("deep nesting", QByteArray(2000, '[') + QByteArray(2000, ']'));
    }

    void fromLine() {
        QFETCH(QByteArray, line);
        QFETCH(bool, isValid);
        QFETCH(InstanceRequest, expected);

        const Result<InstanceRequest> request = InstanceRequest::FromLine(line);
        QCOMPARE(request.HasValue(), isValid);
        if (isValid) {
            QCOMPARE(request.Value(), expected);
        } else {
            QVERIFY(!request.Error().isEmpty());
        }
    }

    void travelsAsOneLine_data() {
        QTest::addColumn<InstanceRequest>("request");
        QTest::newRow("run") << Run(u"Nightly"_s);
        QTest::newRow("run and wait") << Run(u"Nightly"_s, true);
        // Holds the characters that could break a line based format: newline, carriage return,
        // quote, tab and backslash.
        QTest::newRow("line breaks and quotes") << Run(u"a\nb\r\"c\"\t\\"_s, true);
        QTest::newRow("japanese") << Run(u"写真"_s);
        QTest::newRow("status") << Status();
        QTest::newRow("status as json") << Status(true);
    }

    void travelsAsOneLine() {
        QFETCH(InstanceRequest, request);
        const QByteArray line = request.ToLine();
        // A raw newline would split the request in two for a reader that takes a line at a time,
        // so line breaks in a job name have to be escaped.
        QVERIFY(!line.contains('\n'));
        const Result<InstanceRequest> read = InstanceRequest::FromLine(line);
        QVERIFY2(read.HasValue(), qPrintable(read.Error()));
        QCOMPARE(read.Value(), request);
    }
};

// Runs the slots under a QCoreApplication without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(InstanceRequestTest)
#include "InstanceRequestTest.moc"
