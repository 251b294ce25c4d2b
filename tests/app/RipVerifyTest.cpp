// The ripper's proofs over an audio-only disc image: AccurateRip verdicts from a local server,
// the read offset, test and copy with the log and cue sheet, and rips straight to FLAC and MP3.
#include "CdTestImage.h"
#include "LocalHttpServer.h"
#include "QtTestFiles.h"
#include "cdrip/CBassCDLibrary.h"
#include "cdrip/CDlgRipCD.h"
#include "cdrip/CLstctlRip.h"
#include "kit/CColorButton.h"

#include "AccurateRipRecord.h"
#include "CCDInfo.h"
#include "DiscToc.h"
#include "tvModuleBase.h"
#include "tvUISettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Takes the samples that follow a plain 44-byte header. The "data" tag has to sit at offset 36; a
// short file or one with further chunks before the samples gives an empty array, so a comparison
// fails instead of comparing shifted bytes.
QByteArray wavData(const QString& path) {
    const QByteArray bytes = readBytes(path);
    return bytes.size() >= 44 && bytes.mid(36, 4) == "data" ? bytes.mid(44) : QByteArray();
}

// Least significant byte first, whatever the byte order of the machine: 0x01020304 becomes 04 03
// 02 01.
QByteArray le32(uint32_t value) {
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char(value >> shift & 0xFF);
    return bytes;
}

// Puts a 44-byte header before the samples: PCM, two channels, 16 bits. A frame is 4 bytes, hence
// 44100 * 4 = 176400 bytes a second, and the RIFF size counts what follows its own 8 bytes, which
// is 36 plus the samples.
QByteArray pcmWave(const std::string& pcm) {
    return "RIFF" + le32(uint32_t(36 + pcm.size())) + "WAVEfmt " + le32(16) +
           QByteArray::fromHex("01000200") + le32(44100) + le32(176400) +
           QByteArray::fromHex("04001000") + "data" + le32(uint32_t(pcm.size())) +
           QByteArray::fromStdString(pcm);
}

// Waits up to a minute and returns standard output without surrounding white space. The exit code
// is not looked at: a program that cannot start gives an empty string, just like one that prints
// nothing.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Unlike run(), leaves the output untrimmed and undecoded, because audio or picture data may well
// begin or end with bytes that count as white space.
QByteArray decodedBy(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// Correlation of two 16-bit sample sequences of the same length.
double correlation(const QByteArray& a, const QByteArray& b) {
    const auto* x = reinterpret_cast<const int16_t*>(a.constData());
    const auto* y = reinterpret_cast<const int16_t*>(b.constData());
    double xy = 0, xx = 0, yy = 0;
    // Sizes are in bytes, so half of the shorter one is the number of 16-bit samples both sides
    // have.
    for (qsizetype i = 0; i < std::min(a.size(), b.size()) / 2; ++i) {
        xy += double(x[i]) * y[i];
        xx += double(x[i]) * x[i];
        yy += double(y[i]) * y[i];
    }
    // Silence on either side would mean dividing by zero; it counts as no likeness at all.
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// A MusicBrainz answer for a disc id: two releases of three tracks, the second on disc 2 of 2.
QByteArray musicBrainzAnswer(const QString& discId) {
    // The first arg() fills every %1 with the number, and the two-argument form then fills %2 and
    // %3 in a single pass, so a percent sign in a title is not expanded again. Track 2 by Guest
    // thus gets recording-2 and artist-Guest, which the FLAC tags are checked for later.
    const auto track = [](int n, const char* title, const char* artist) {
        return QString("{\"id\":\"track-%1\",\"position\":%1,\"number\":\"%1\",\"title\":\"%2\","
                       "\"artist-credit\":[{\"name\":\"%3\",\"joinphrase\":\"\",\"artist\":{\"id\":"
                       "\"artist-%3\",\"name\":\"%3\"}}],\"recording\":{\"id\":\"recording-%1\"}}")
            .arg(n)
            .arg(title, artist);
    };
    // A medium with a different disc id, placed first in the second release. Code that took the
    // first medium without comparing ids would name the tracks from "Elsewhere" and miss disc
    // number 2.
    const QString other = "{\"position\":1,\"format\":\"CD\",\"discs\":[{\"id\":\"another\"}],"
                          "\"tracks\":[" +
                          track(9, "Elsewhere", "Nobody") + "]}";
    // Carries the same disc id as the second release, so the lookup finds two candidates and has
    // to ask which one is meant.
    const QString first =
        "{\"id\":\"release-1\",\"title\":\"First Album\",\"date\":\"1999\",\"country\":\"DE\","
        "\"artist-credit\":[{\"name\":\"Band\",\"joinphrase\":\"\",\"artist\":{\"id\":\"artist-"
        "band\"}}],"
        "\"media\":[{\"position\":1,\"discs\":[{\"id\":\"" +
        discId + "\"}],\"tracks\":[" + track(1, "One", "Band") + "," + track(2, "Two", "Band") +
        "," + track(3, "Three", "Band") + "]}]}";
    // The join phrase turns the two credits into "Band & Friends", and the full date has to be cut
    // to its year, 2004, for the dialog.
    const QString second =
        "{\"id\":\"release-2\",\"title\":\"Second "
        "Album\",\"date\":\"2004-03-01\",\"country\":\"GB\","
        "\"artist-credit\":[{\"name\":\"Band\",\"joinphrase\":\" & "
        "\",\"artist\":{\"id\":\"artist-band\"}},"
        "{\"name\":\"Friends\",\"joinphrase\":\"\",\"artist\":{\"id\":\"artist-friends\"}}],"
        "\"media\":[" +
        other + ",{\"position\":2,\"discs\":[{\"id\":\"" + discId + "\"}],\"tracks\":[" +
        track(1, "Alpha", "Band") + "," + track(2, "Beta", "Guest") + "," +
        track(3, "Gamma", "Band") + "]}]}";
    return ("{\"id\":\"" + discId + "\",\"releases\":[" + first + "," + second + "]}").toUtf8();
}

// Picks the line containing text in the next choice list that opens.
void chooseWhenAsked(const QString& text) {
    // This has to be armed before the click that opens the list, since a modal dialog runs its own
    // event loop and the timer fires inside it. As long as no input dialog is active, it tries
    // again after another 50 ms.
    QTimer::singleShot(50, [text] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return chooseWhenAsked(text);
        // If no line contains the text, the dialog is accepted with the line it already had
        // selected; if several do, the last one wins.
        for (const QString& item : dialog->comboBoxItems())
            if (item.contains(text))
                dialog->setTextValue(item);
        dialog->accept();
    });
}

} // namespace

// The disc image, its table of contents and the reference sums are made once and then read by the
// tests. The application's settings are global and outlive a dialog, so a test that changes them
// has to put them back itself, before its first check that may return early.
class RipVerifyTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    AudioCdImage image;
    QString ripFolder;
    LocalHttpServer server;
    DiscToc toc;
    // Path of this disc's AccurateRip record on the local server. It is both the key under which
    // answers are stored and the target the request is compared with.
    QString recordTarget;
    // Both stay empty when the checksum tool is not installed; the tests ask v1.empty() to decide
    // whether verdicts can be checked.
    std::vector<uint32_t> v1, v2; // accuraterip-checksum's values per track
    // The rip folder and the AccurateRip server are copied in from the settings at the start. The
    // other fields stay as constructed, and cleanupTestCase() writes those values back.
    tvUISettings saved;

    // One text per row in list order, so index 0 belongs to track 1.
    QStringList statuses(const CDlgRipCD& dialog) const {
        QStringList texts;
        for (int row = 0; row < dialog.trackList()->topLevelItemCount(); ++row)
            texts << dialog.trackList()->topLevelItem(row)->text(CLstctlRip::columnStatus);
        return texts;
    }

    // Rips the disc with the options set by configure; the dialog is kept for inspection.
    void rip(CDlgRipCD& dialog, const std::function<void(CDlgRipCD&)>& configure) {
        dialog.show();
        // Options are set after the dialog is shown and before the start button is clicked, so
        // they go through the same widgets a user would operate.
        configure(dialog);
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        // The rip runs on while events are processed here. A timeout marks the test as failed but
        // returns from this helper alone, so the calling test carries on with its next line.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isBusy() && dialog.closeButton()->isEnabled(), 60000);
    }

    // Builds a binary database answer: the track count in one byte, three 32-bit disc ids, then
    // for each track a confidence byte, its sum and a second 32-bit field left at zero. Three
    // tracks give 1 + 12 + 3 * 9 = 40 bytes. The ids come from toc, which must have been parsed
    // before.
    QByteArray record(const std::vector<uint32_t>& crcs, unsigned confidence) const {
        QByteArray bytes(1, char(crcs.size()));
        bytes += le32(AccurateRipRecord::discId1(toc)) + le32(AccurateRipRecord::discId2(toc)) +
                 le32(uint32_t(std::strtoul(toc.cddbId().c_str(), nullptr, 16)));
        for (uint32_t crc : crcs)
            bytes += char(confidence) + le32(crc) + le32(0);
        return bytes;
    }

    // Sorted by name, and the names begin with "(01)", "(02)" and so on, so the index follows the
    // track number.
    QStringList ripped(const QString& pattern) const {
        return QDir(ripFolder).entryList({pattern}, QDir::Files, QDir::Name);
    }

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        QVERIFY(server.isListening());
        image = writeAudioCdImage(QFile::encodeName(scratch.path()).toStdString(), {80, 13, 150});
        // Must be set before a test opens its dialog, so that the image is there to be found as
        // the disc.
        setenv("VORNIC_CD_IMAGES", image.cue.c_str(), 1);
        ripFolder = scratch.filePath("rip");
        QVERIFY(QDir().mkpath(ripFolder));
        saved.cdRipFolder = theUISettings.cdRipFolder;
        saved.accurateRipServer = theUISettings.accurateRipServer;
        theUISettings.cdRipFolder = QFile::encodeName(ripFolder).toStdString();
        theUISettings.accurateRipServer = (server.address() + "/accuraterip").toStdString();

        // The text lists first track, last track, lead-out and then the track starts. Positions in
        // the image count from 0, while a table of contents includes the 150 sectors (two seconds)
        // before the first track: an image of 300 sectors of 2352 bytes has its lead-out at 450,
        // and a track at sector 0 starts at 150.
        std::string tocText = "1 3 " + std::to_string(150 + image.disc.size() / 2352);
        for (int start : image.starts)
            tocText += " " + std::to_string(start + 150);
        QVERIFY(DiscToc::parse(tocText, toc));
        // The record path is derived from the table of contents, so this can only follow a
        // successful parse.
        recordTarget = "/accuraterip/" + QString::fromStdString(AccurateRipRecord::recordPath(toc));

        // Without the tool there are no independent sums to compare with. The set-up still
        // succeeds, and the tests that don't need the sums run as usual.
        if (run("sh", {"-c", "command -v accuraterip-checksum"}).isEmpty())
            return;
        for (size_t t = 0; t < image.tracks.size(); ++t) {
            const QString wav = scratch.filePath(QString("reference%1.wav").arg(t + 1));
            writeBytes(wav, pcmWave(image.tracks[t]));
            // The tool needs the track's number and the number of tracks, because AccurateRip
            // leaves out samples at the very start of the first track and at the very end of the
            // last.
            const QStringList args = {wav, QString::number(t + 1),
                                      QString::number(image.tracks.size())};
            // The tool prints the sum as hexadecimal text; output that cannot be read as such
            // becomes 0.
            v1.push_back(run("accuraterip-checksum", QStringList{"--accuraterip-v1"} + args)
                             .toUInt(nullptr, 16));
            v2.push_back(run("accuraterip-checksum", QStringList{"--accuraterip-v2"} + args)
                             .toUInt(nullptr, 16));
        }
    }

    void cleanupTestCase() {
        theUISettings.cdRipFolder = saved.cdRipFolder;
        theUISettings.accurateRipServer = saved.accurateRipServer;
        theUISettings.cdAccurateRip = saved.cdAccurateRip;
        theUISettings.cdTestAndCopy = saved.cdTestAndCopy;
        theUISettings.cdRipLog = saved.cdRipLog;
        theUISettings.cdReadOffset = saved.cdReadOffset;
        theUISettings.cdRipModuleID = saved.cdRipModuleID;
        unsetenv("VORNIC_CD_IMAGES");
        // The lookups write names and tags into this global disc information, so it is emptied for
        // whatever runs next in the same process.
        getCDInfo() = CCDInfo();
    }

    // Runs before each test and each data row. Emptying the folder lets a test count files and
    // take them as its own, and clearing the requests makes requests[0] the first one of the
    // current test.
    void init() {
        QDir(ripFolder).removeRecursively();
        QVERIFY(QDir().mkpath(ripFolder));
        server.answers.clear();
        server.requests.clear();
    }

    void verdictsFromTheDatabase_data() {
        QTest::addColumn<int>("answer"); // 0 v1 sums, 1 v2 sums, 2 track 2 wrong, 3 none, 4 offline
        QTest::addColumn<QStringList>("expected");
        const QString accurate = "accurately ripped (confidence 7)";
        QTest::newRow("v1") << 0 << QStringList{accurate, accurate, accurate};
        QTest::newRow("v2") << 1 << QStringList{accurate, accurate, accurate};
        QTest::newRow("one wrong CRC") << 2 << QStringList{accurate, "does not match", accurate};
        QTest::newRow("not in the database") << 3 << QStringList(3, "not in the database");
        // The expected texts are compared as beginnings, which leaves the reason for the failed
        // lookup open, as its wording depends on the network layer.
        QTest::newRow("offline") << 4 << QStringList(3, "not checked (lookup failed: ");
    }

    void verdictsFromTheDatabase() {
        QFETCH(int, answer);
        QFETCH(QStringList, expected);
        if (v1.empty())
            QSKIP("accuraterip-checksum (whipper) is not installed");
        std::vector<uint32_t> crcs = answer == 1 ? v2 : v1;
        // Flipping the lowest bit is enough to make track 2 wrong while its neighbours still
        // match, which shows that tracks are judged one by one.
        if (answer == 2)
            crcs[1] ^= 1;
        // Rows 3 and 4 leave the server without a record for this disc.
        if (answer <= 2)
            server.answers[recordTarget] = {200, record(crcs, 7)};
        // Port 1 on the local machine is expected to have no listener, so the connection is
        // refused without leaving the machine.
        if (answer == 4)
            theUISettings.accurateRipServer = "http://127.0.0.1:1/accuraterip";
        CDlgRipCD dialog;
        rip(dialog, [](CDlgRipCD& d) { d.accurateRipBox()->setChecked(true); });
        // Put back before the first check, because a failed check returns at once and the
        // following tests need the local server.
        theUISettings.accurateRipServer = (server.address() + "/accuraterip").toStdString();
        const QStringList got = statuses(dialog);
        QCOMPARE(got.size(), 3);
        for (int row = 0; row < 3; ++row)
            QVERIFY2(got[row].startsWith(expected[row]), qPrintable(got[row]));
        // Checked in all five rows, the offline one included: the sums have to be computed from
        // the audio whether or not the database answers.
        for (size_t t = 0; t < 3; ++t) {
            QCOMPARE(dialog.LastLog().tracks[t].accurateRipV1, v1[t]);
            QCOMPARE(dialog.LastLog().tracks[t].accurateRipV2, v2[t]);
        }
        // One request covers the whole disc, not one per track. Offline, the request went to
        // another port, so there is nothing to find here.
        if (answer != 4) {
            QCOMPARE(server.requests.size(), 1);
            QCOMPARE(server.requests[0].target, recordTarget);
            QVERIFY(server.requests[0].userAgent.startsWith("VornicAudioConverter/"));
        }
        QCOMPARE(ripped("*.wav").size(), 3); // the lookup never keeps the files from being written
    }

    void aReadOffsetShiftsTheRippedAudio() {
        const int offset = 30;
        CDlgRipCD dialog;
        rip(dialog, [&](CDlgRipCD& d) { d.readOffsetBox()->setValue(offset); });
        // The value set in the dialog ends up in the global settings; left there, it would shift
        // the audio of later tests.
        theUISettings.cdReadOffset = 0;
        const QStringList files = ripped("*.wav");
        QCOMPARE(files.size(), 3);
        const QByteArray disc = QByteArray::fromStdString(image.disc);
        for (int t = 0; t < 3; ++t) {
            // A sector is 2352 bytes and a stereo sample 4, so an offset of 30 moves the start 120
            // bytes further into the disc.
            const qsizetype start = qsizetype(image.starts[size_t(t)]) * 2352 + offset * 4;
            QByteArray expected = disc.mid(start, qsizetype(image.tracks[size_t(t)].size()));
            // The last track now reaches 120 bytes beyond the end of the image, where mid()
            // returns less than asked for; the rest is expected to be silence. For the other
            // tracks the difference is 0 and nothing is added.
            expected.append(qsizetype(image.tracks[size_t(t)].size()) - expected.size(), '\0');
            QVERIFY2(wavData(QDir(ripFolder).filePath(files[t])) == expected, qPrintable(files[t]));
        }
    }

    void testAndCopyWithTheLogAndCueSheet() {
        // Serves the sums of the unshifted tracks. Without the checksum tool the rip finds no
        // record, and the verdict checks at the end are left out.
        if (!v1.empty())
            server.answers[recordTarget] = {200, record(v1, 4)};
        CDlgRipCD dialog;
        rip(dialog, [](CDlgRipCD& d) {
            d.testAndCopyBox()->setChecked(true);
            d.accurateRipBox()->setChecked(true);
            d.ripLogBox()->setChecked(true);
            d.readOffsetBox()->setValue(-6);
        });
        theUISettings.cdReadOffset = 0;
        theUISettings.cdTestAndCopy = theUISettings.cdAccurateRip = theUISettings.cdRipLog = false;
        const QString log = readText(QString::fromStdString(dialog.LastLogFile()));
        const QString cue = readText(QString::fromStdString(dialog.LastCueFile()));
        // In this pattern the plus belongs to the space before it: one or more spaces, then "-6".
        QVERIFY(log.contains(QRegularExpression("Read offset: +-6 samples\n")));
        QVERIFY(log.contains("Paranoia mode:"));
        const QStringList files = ripped("*.wav");
        QCOMPARE(files.size(), 3);
        for (int t = 0; t < 3; ++t) {
            const QByteArray audio = wavData(QDir(ripFolder).filePath(files[t]));
            // Computed here with zlib over the samples as written to disk, so the log is held
            // against the files and not against the ripper's own figures. Test and copy must both
            // show this value.
            const auto crc = uint32_t(
                ::crc32(0, reinterpret_cast<const Bytef*>(audio.constData()), uInt(audio.size())));
            const QString hex = QString::asprintf("%08X", crc);
            QVERIFY2(log.contains(
                         QRegularExpression("Test CRC: +" + hex + "\n  Copy CRC: +" + hex + "\n")),
                     qPrintable(log));
            QVERIFY(log.contains(files[t]));
            // The track number is padded to two digits, as cue sheets want it: track 1 becomes 01.
            QVERIFY(cue.contains(QString("FILE \"%1\" WAVE\n  TRACK %2 AUDIO\n")
                                     .arg(files[t])
                                     .arg(t + 1, 2, 10, QChar('0'))));
        }
        QVERIFY(log.contains("No errors occurred"));
        if (!v1.empty()) {
            // The offset moved the audio: none of the sums of the image can match now.
            QCOMPARE(log.count("does not match"), 3);
            QVERIFY2(dialog.statusLine()->text().startsWith(
                         "Rip finished; 0 of 3 tracks accurately ripped; log: "),
                     qPrintable(dialog.statusLine()->text()));
        }
    }

    void aLookupFillsTheListFromTheChosenReleaseAndTheFilesCarryIt() {
        // Asks the CD library for the id it gives the disc in drive 0, so that the answer below is
        // stored under the path the dialog will request.
        const char* id = CBassCDLibrary::instance().GetID(0, BASS_CDID_MUSICBRAINZ);
        QVERIFY(id);
        const QString discId = QString::fromUtf8(id);
        // Just the opening and closing bytes resemble a JPEG. That suffices here, as the picture
        // is compared byte for byte and this test never draws it.
        const QByteArray cover = QByteArray::fromHex("ffd8ffe000104a464946") +
                                 QByteArray(300, 'c') + QByteArray::fromHex("ffd9");
        server.answers["/ws/2/discid/" + discId + "?inc=artist-credits+recordings&fmt=json"] = {
            200, musicBrainzAnswer(discId), "application/json"};
        // Only the second release has a cover on the server, so finding this picture in a file
        // shows that the cover followed the choice made in the list.
        server.answers["/release/release-2/front"] = {200, cover, "image/jpeg"};
        theUISettings.musicBrainzServer = server.address().toStdString();
        theUISettings.coverArtServer = (server.address() + "/").toStdString();
        CDlgRipCD dialog;
        dialog.show();
        // Comes before the click, since the choice list may already be open when the click
        // returns.
        chooseWhenAsked("Second Album");
        QTest::mouseClick(dialog.lookUpButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.statusLine()->text().startsWith("Names from MusicBrainz"),
                                 20000);
        QCOMPARE(dialog.albumBox()->text(), QString("Second Album"));
        QCOMPARE(dialog.artistBox()->text(), QString("Band & Friends"));
        QCOMPARE(dialog.yearBox()->text(), QString("2004"));
        for (int row = 0; row < 3; ++row)
            QCOMPARE(dialog.trackList()->topLevelItem(row)->text(CLstctlRip::columnTitle),
                     QStringList({"Alpha", "Beta", "Gamma"})[row]);
        QVERIFY(server.requests[0].userAgent.startsWith("VornicAudioConverter/"));

        // Edited names are the ones written.
        dialog.trackList()->topLevelItem(2)->setText(CLstctlRip::columnTitle, "Gamma Ray");
        // Typed instead of set, so the box sees a real edit; the new text has to reach the album
        // artist tag in place of "Band & Friends".
        dialog.artistBox()->clear();
        QTest::keyClicks(dialog.artistBox(), "Band and Friends");
        rip(dialog, [](CDlgRipCD& d) {
            d.formatList()->setCurrentIndex(d.formatList()->findData(int(moduleFlacOutput)));
        });
        theUISettings.cdRipModuleID = moduleWaveOutput;
        const QStringList files = ripped("*.flac");
        QCOMPARE(files,
                 QStringList({"(01) Second Album - Alpha.flac", "(02) Second Album - Beta.flac",
                              "(03) Second Album - Gamma Ray.flac"}));
        // Track 2 is the telling one: its artist, Guest, differs from the album artist, so mixing
        // up the two tags would show.
        const QString second = QDir(ripFolder).filePath(files[1]);
        const QString tags = run("metaflac", {"--export-tags-to=-", second});
        for (const char* expected :
             {"TITLE=Beta", "ARTIST=Guest", "ALBUM=Second Album", "ALBUMARTIST=Band and Friends",
              "DATE=2004", "TRACKNUMBER=2", "DISCNUMBER=2", "MUSICBRAINZ_ALBUMID=release-2",
              "MUSICBRAINZ_TRACKID=recording-2", "MUSICBRAINZ_ARTISTID=artist-Guest"})
            QVERIFY2(tags.contains(expected), qPrintable(expected + QString(" in\n") + tags));
        QVERIFY(tags.contains("MUSICBRAINZ_DISCID=" + discId));
        // The exported picture has to equal the served bytes exactly, hence the untrimmed output.
        QCOMPARE(decodedBy("metaflac", {"--export-picture-to=-", second}), cover);
        theUISettings.musicBrainzServer = "https://musicbrainz.org";
        theUISettings.coverArtServer = "https://coverartarchive.org";
    }

    void gnudbAnswersWhenMusicBrainzDoesNotKnowTheDisc() {
        const QString cddb = QString::fromStdString(toc.cddbId());
        // The answer to the query names a category, rock, and the disc's id; the read request that
        // follows has to repeat both to get the entry.
        server.answers["/~cddb/cddb.cgi?cmd=cddb%20query%20" + cddb + "*"] = {
            200, "200 rock " + cddb.toUtf8() + " Some Band / Old Record\r\n", "text/plain"};
        // Titles count from 0, so TTITLE1 is track 2. Its "Guest / Middle" has to be split into
        // artist and title, and the repeated TTITLE2 lines are joined as they stand, the leading
        // space of the second one included. A line with a single dot ends the entry.
        server.answers["/~cddb/cddb.cgi?cmd=cddb%20read%20rock%20" + cddb + "*"] = {
            200,
            "210 rock " + cddb.toUtf8() +
                " CD database entry follows\r\n# xmcd\r\nDTITLE=Some Band / Old Record\r\n"
                "DYEAR=1987\r\nDGENRE=Rock\r\nTTITLE0=Opening\r\nTTITLE1=Guest / Middle\r\n"
                "TTITLE2=A very long\r\nTTITLE2= closing song\r\nEXTD=\r\n.\r\n",
            "text/plain"};
        // Both services point at the same local server. It holds no MusicBrainz answer for this
        // disc, which is what sends the lookup on to GnuDB.
        theUISettings.musicBrainzServer = theUISettings.gnudbServer =
            server.address().toStdString();
        CDlgRipCD dialog;
        dialog.show();
        QTest::mouseClick(dialog.lookUpButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.statusLine()->text().startsWith("Names from GnuDB"), 20000);
        theUISettings.musicBrainzServer = "https://musicbrainz.org";
        theUISettings.gnudbServer = "https://gnudb.gnudb.org";
        QCOMPARE(dialog.albumBox()->text(), QString("Old Record"));
        QCOMPARE(dialog.yearBox()->text(), QString("1987"));
        QCOMPARE(dialog.trackList()->topLevelItem(2)->text(CLstctlRip::columnTitle),
                 QString("A very long closing song"));
        QCOMPARE(getCDInfo().tracks[1].title, std::string("Middle"));
        QCOMPARE(getCDInfo().trackTags[1].first("ARTIST"), std::string("Guest"));
    }

    void offlineTheLookupSaysItFailedAndTheRipKeepsItsNames() {
        theUISettings.musicBrainzServer = theUISettings.gnudbServer = "http://127.0.0.1:1";
        CDlgRipCD dialog;
        dialog.show();
        QTest::mouseClick(dialog.lookUpButton(), Qt::LeftButton);
        // A failed lookup has no fixed closing text to wait for, so the button becoming usable
        // again marks the end.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.lookUpButton()->isEnabled(), 40000);
        theUISettings.musicBrainzServer = "https://musicbrainz.org";
        theUISettings.gnudbServer = "https://gnudb.gnudb.org";
        QVERIFY2(dialog.statusLine()->text().startsWith("The disc lookup failed: MusicBrainz: "),
                 qPrintable(dialog.statusLine()->text()));
        // Ripping with no option touched shows that a failed lookup leaves the dialog fit for use.
        rip(dialog, [](CDlgRipCD&) {});
        const QStringList files = ripped("*.wav");
        QCOMPARE(files.size(), 3);
        // With no album known its place in the name stays empty, which leaves two spaces before
        // the dash.
        QVERIFY(files[0].startsWith("(01)  - Track 1{"));
    }

    void screenshotAfterAVerifiedRip() {
        const QString target = qEnvironmentVariable("VORNIC_SCREENSHOT_RIP_VERIFIED");
        // Taken on request only, and the picture needs a record that matches, hence the reference
        // sums.
        if (target.isEmpty() || v1.empty())
            QSKIP("set VORNIC_SCREENSHOT_RIP_VERIFIED to take a screenshot of a verified rip");
        server.answers[recordTarget] = {200, record(v2, 12)};
        CDlgRipCD dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        rip(dialog, [](CDlgRipCD& d) {
            QTest::keyClicks(d.albumBox(), "Tones and Noise");
            d.testAndCopyBox()->setChecked(true);
            d.accurateRipBox()->setChecked(true);
            d.ripLogBox()->setChecked(true);
        });
        theUISettings.cdTestAndCopy = theUISettings.cdAccurateRip = theUISettings.cdRipLog = false;
        // Gives the window time to paint its final state before it is grabbed.
        QTest::qWait(300);
        QVERIFY(dialog.grab().save(target));
        // The log and cue sheet of that rip beside the picture.
        const QString folder = QFileInfo(target).path();
        // QFile::copy() does not overwrite, so a sample-rip.log left in the folder from an earlier
        // run makes this check fail; the same goes for the cue sheet.
        QVERIFY(
            QFile::copy(QString::fromStdString(dialog.LastLogFile()), folder + "/sample-rip.log"));
        QVERIFY(
            QFile::copy(QString::fromStdString(dialog.LastCueFile()), folder + "/sample-rip.cue"));
    }

    void ripsStraightToFlacAndMp3_data() {
        QTest::addColumn<int>("moduleID");
        QTest::addColumn<QString>("extension");
        QTest::newRow("FLAC") << int(moduleFlacOutput) << "flac";
        QTest::newRow("MP3") << int(moduleLameOutput) << "mp3";
    }

    void ripsStraightToFlacAndMp3() {
        QFETCH(int, moduleID);
        QFETCH(QString, extension);
        CDlgRipCD dialog;
        rip(dialog, [&](CDlgRipCD& d) {
            d.formatList()->setCurrentIndex(d.formatList()->findData(moduleID));
            // findData() gives -1 for a format missing from the list, which would leave nothing
            // selected; this catches it before the rip starts.
            QCOMPARE(d.formatList()->currentData().toInt(), moduleID);
        });
        theUISettings.cdRipModuleID = moduleWaveOutput;
        QCOMPARE(statuses(dialog), QStringList(3, "finished"));
        const QStringList files = ripped("*." + extension);
        QCOMPARE(files, QStringList({"(01)  - Track 1." + extension, "(02)  - Track 2." + extension,
                                     "(03)  - Track 3." + extension}));
        // The rip must leave no intermediate WAVE files beside the encoded ones.
        QCOMPARE(ripped("*.wav").size(), 0);
        for (int t = 0; t < 3; ++t) {
            const QString path = QDir(ripFolder).filePath(files[t]);
            const QByteArray decoded =
                decodedBy("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"});
            const QByteArray original = QByteArray::fromStdString(image.tracks[size_t(t)]);
            // FLAC is lossless, so the decoded bytes must be identical. MP3 changes the samples,
            // so equal length and a close likeness are asked for instead; audio shifted in time
            // would lower the correlation.
            if (extension == "flac") {
                QVERIFY(decoded == original);
            } else {
                QCOMPARE(decoded.size(), original.size()); // gapless: not a sample more or less
                QVERIFY2(correlation(decoded, original) > 0.95,
                         qPrintable(QString::number(correlation(decoded, original))));
            }
            const QString tags =
                run("ffprobe", {"-v", "error", "-show_entries", "format_tags=title,track", "-of",
                                "default=nw=1", path});
            // Case is ignored because the two formats may report the key as TITLE or title.
            QVERIFY2(tags.contains(QString("title=Track %1").arg(t + 1), Qt::CaseInsensitive),
                     qPrintable(tags));
            // The number may be stored as "2/3" or as a bare "2"; the first pattern starts at the
            // equals sign and so accepts any spelling of the key.
            QVERIFY2(tags.contains(QString("=%1/3").arg(t + 1)) ||
                         tags.contains(QString("track=%1").arg(t + 1)),
                     qPrintable(tags));
        }
    }
};

// The test object lives on the stack, so its temporary folder with the image and the rips is
// removed when this returns.
int runRipVerifyTests(int argc, char** argv) {
    RipVerifyTest test;
    return runTestObject(test, argc, argv);
}

#include "RipVerifyTest.moc"
