// The settings sheet and its pages, driven through their real widgets (offscreen): what each
// page loads, what OK and Cancel store, the fixed-value spin steps, the live readings, and
// one value travelling from the MP3 page into an encoded file.
#include "AppValues.h"
#include "CDlgConvert.h"
#include "CMainDlg.h"
#include "QtTestFiles.h"
#include "cdrip/CDlgRipCD.h"
#include "dialogs/CDlgAbout.h"
#include "dialogs/CDlgPlayer.h"
#include "kit/CColorButton.h"
#include "kit/CDialogUnits.h"
#include "settings/CSettingsSheet.h"
#include "settings/tvFixedValueSpinButtonCtrl.h"

#include "SettingsVariable.h"
#include "tvModuleBase.h"
#include "tvModuleManager.h"
#include "tvUISettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>

namespace {

// Reads the global manager on each call, so a test sees a value the moment a page has stored it,
// even while the sheet is still open. The OGG tests rely on this, because that page stores on a
// mode click and not just on OK.
int setting(unsigned short id) {
    return theUISettings.settingsManager.getValue(id);
}

void setSetting(unsigned short id, int value) {
    theUISettings.settingsManager.setValue(id, value);
}

// Every variable of the table with its current value.
std::map<unsigned short, int> allSettings() {
    // The snapshot walks theSettingsVariables up to the row whose name is null. Comparing two
    // snapshots with == therefore catches a change to any variable of the table, including one the
    // test did not think of, which is how the tests prove that Cancel or an unvisited page stored
    // nothing.
    std::map<unsigned short, int> values;
    for (const SettingsVariable* row = theSettingsVariables; row->name; ++row)
        values[row->id] = setting(row->id);
    return values;
}

// Runs an action on the first modal widget of type T that comes up, from the event loop
// of whatever modal run is waiting for it.
template <class T> class WhenModal {
public:
    // Construct this before the click or call that opens the modal widget: that call does not
    // return until the widget closes, so the action can run only from a timer inside the nested
    // event loop. The action runs once at most. If no T comes up, runs stays 0 and the timer ends
    // with this object. The lambda holds this, so the object has to stay where it was built.
    explicit WhenModal(std::function<void(T*)> act) : action(std::move(act)) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            // A modal widget of another type gives null from the cast, and one that is not yet
            // visible cannot be clicked reliably. In both cases the timer keeps polling, again
            // after 20 ms.
            if (!widget || !widget->isVisible())
                return;
            // Stopped before the action runs, because the action may process events while the same
            // widget is still modal. With the timer alive it would then be run a second time on
            // the same widget.
            timer.stop();
            // Counted before the action, so runs says whether the widget came up, even when a
            // QVERIFY inside the action leaves it early. Such a QVERIFY returns from the lambda
            // alone, not from the test method.
            ++runs;
            action(widget);
        });
        timer.start();
    }
    int runs = 0;

private:
    std::function<void(T*)> action;
    QTimer timer;
};

QLineEdit* edit(CResizablePage& page, int id) {
    return page.item<QLineEdit>(id);
}

QCheckBox* checkBox(CResizablePage& page, int id) {
    return page.item<QCheckBox>(id);
}

QRadioButton* radio(CResizablePage& page, int id) {
    return page.item<QRadioButton>(id);
}

// Clicks a check box or radio button on its indicator, where a user would.
void clickBox(QAbstractButton* button) {
    // Qt's check boxes and radio buttons react to clicks on their indicator and text, not on the
    // empty space beside them. The pages give these widgets fixed widths, so the default click
    // point in the centre could fall past a short text and change nothing.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// The pages in the order the sheet adds them.
enum {
    // Starting at -1 makes pageGeneral 0, so the values that follow serve directly as indexes for
    // GetPage() and SetActivePage(). A page inserted in the sheet has to be inserted here at the
    // same place, and in the names array of screenshot(); tagsPageSitsUnderGeneral() checks the
    // count and several positions.
    noPage = -1,
    pageGeneral,
    pageRipCD,
    pageAAC,
    pageMP3,
    pageOGG,
    pageWAV,
    pageWMA,
    pageTags,
    pageFLAC,
    pageOpus,
    pageM4A,
    pageReplayGain
};

// The labels, check boxes, radio buttons and push buttons under root that are narrower than
// their text needs, each as "text: width < needed".
QStringList cutOffTexts(QWidget* root) {
    // Collects the failures instead of stopping at the first, so one run reports each text that is
    // too long on a page. An empty list means that everything measured fits.
    QStringList cut;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // A label that wraps may be narrower than its text on one line, and a label with a
            // picture has no text to measure.
            if (label->wordWrap() || !label->pixmap().isNull())
                continue;
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // QToolButton is a QAbstractButton too and would otherwise be measured by the branch
            // it has just entered.
            if (qobject_cast<QToolButton*>(widget))
                continue;
            text = button->text();
        }
        // Widgets of other kinds arrive here with an empty text and drop out. isVisibleTo(root)
        // asks whether the widget would show if root did, so controls hidden on purpose are
        // skipped while root itself may still be hidden.
        if (text.isEmpty() || !widget->isVisibleTo(root))
            continue;
        // A push button's size hint has a minimum width of the style's; its text needs less.
        const auto* push = qobject_cast<QPushButton*>(widget);
        // For a push button the need is the text width plus margin and frame on both sides: a text
        // 40 pixels wide with a margin of 6 and a frame of 2 needs 40 + 2 * (6 + 2) = 56.
        // TextShowMnemonic keeps the & of a shortcut from being counted as a drawn character. The
        // other widgets use their size hint.
        const int needed = push ? push->fontMetrics().size(Qt::TextShowMnemonic, text).width() +
                                      2 * (push->style()->pixelMetric(QStyle::PM_ButtonMargin) +
                                           push->style()->pixelMetric(QStyle::PM_DefaultFrameWidth))
                                : widget->sizeHint().width();
        if (widget->width() < needed)
            cut << QString("%1: %2 < %3").arg(text).arg(widget->width()).arg(needed);
    }
    return cut;
}

} // namespace

// The tests share one pattern: set values in theUISettings, open a sheet with openOn(), drive its
// widgets by control number, press OK or Cancel, then read the stored values. They are independent
// of each other because init() puts the values back and cleanup() destroys the sheet; a test that
// needs several sheets calls openOn() again.
class SettingsSheetTest : public QObject {
    Q_OBJECT

private:
    // One directory for the whole test object, removed with it. The tests do not empty it between
    // runs, so each uses file and folder names of its own in it.
    QTemporaryDir scratch;
    // Owns the sheet under test. It outlives the click on OK or Cancel, so a closed sheet can
    // still be queried, but the next openOn() deletes it. A reference to a sheet or page taken
    // earlier must not be used after that, which is why the tests name the second one again.
    std::unique_ptr<CSettingsSheet> sheet;

    // Opens a fresh sheet on the page, as the user would by clicking its tree item.
    CSettingsSheet& openOn(int page, const QString& previewFile = QString()) {
        sheet = std::make_unique<CSettingsSheet>(nullptr);
        // Given before show(), so that the General page knows the file by the time the sheet is on
        // screen.
        sheet->general.SetPreviewFile(previewFile);
        sheet->show();
        // The widgets of a page are made when it is first visited, so the page has to be selected
        // before a test can reach its controls by number. With noPage the sheet stays where it
        // opens, on General.
        if (page != noPage) {
            CResizablePage* shown = sheet->GetPage(page);
            sheet->pageTree()->setCurrentItem(sheet->FindItem(shown->caption()));
            Q_ASSERT(shown->hasWindow());
        }
        return *sheet;
    }

    // Both helpers click the button of the current sheet, so openOn() has to come first. They do
    // not check that the sheet closed; a test that cares looks at isVisible().
    void pressOK() { QTest::mouseClick(sheet->okButton(), Qt::LeftButton); }
    void pressCancel() { QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton); }

private slots:
    void initTestCase() {
        QVERIFY(scratch.isValid());
        // The browsers must be Qt's own dialogs, so that the test can drive them.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void init() {
        // A new manager returns each variable of the table to its default, and the tests count on
        // those defaults, such as an MP3 bit rate of 192. The values after it live outside the
        // table and are not covered by the new manager, so they are set by hand.
        theUISettings.settingsManager = tvSettingsManager();
        theUISettings.outputPath = "/tmp/out/";
        theUISettings.cdRipFolder = "/tmp/out/cdrip/";
        theUISettings.overwriteExisting = true;
        theUISettings.openOutputFolderWhenDone = true;
        theUISettings.namePattern.clear();
        theUISettings.sideFilePatterns = SideFiles::defaultPatterns;
        IsPlaySound = 1;
        SoundPath = "/tmp/default.wav";
    }

    // Qt Test calls this after a failed test as well, so a sheet left open by an early return does
    // not stay on screen into the next test.
    void cleanup() { sheet.reset(); }

    // The attribute belongs to the whole application, so it is put back for whatever runs later in
    // the same process.
    void cleanupTestCase() { QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false); }

    // At the default font no page and no dialog cuts off a text of its own.
    void noTextIsCutOff() {
        CSettingsSheet& s = openOn(noPage);
        // Visits the pages one by one, because a page that has not been selected has no widgets
        // yet and would pass with nothing measured.
        for (int page = 0; page < s.GetPageCount(); ++page) {
            CResizablePage* shown = s.GetPage(page);
            s.pageTree()->setCurrentItem(s.FindItem(shown->caption()));
            const QStringList cut = cutOffTexts(shown);
            QVERIFY2(cut.isEmpty(), qPrintable(shown->caption() + ": " + cut.join(", ")));
        }
        // The main window's buttons follow the screen's width, not a template.
        CMainDlg window;
        CDlgAbout about;
        CDlgRipCD rip(&window);
        CDlgPlayer player;
        // Filled before the convert dialog is constructed, the same order the conversion tests
        // further down use.
        theUISettings.inputFiles = {"/tmp/none.wav"};
        CDlgConvert convert(&window);
        for (QWidget* dialog : std::initializer_list<QWidget*>{&about, &rip, &player, &convert}) {
            dialog->show();
            // Waiting until the window is exposed gives the layout time to settle, so the widths
            // measured are those a user would see.
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            const QStringList cut = cutOffTexts(dialog);
            QVERIFY2(cut.isEmpty(), qPrintable(dialog->metaObject()->className() + QString(": ") +
                                               cut.join(", ")));
            dialog->hide();
        }
        // init() does not reset the input list, so the made-up file is taken out again here.
        theUISettings.inputFiles.clear();
    }

    void treeCaptionsAndButtons() {
        CSettingsSheet& s = openOn(noPage);
        QCOMPARE(s.windowTitle(), QString("Settings"));
        QTreeWidget* tree = s.pageTree();
        QCOMPARE(tree->topLevelItemCount(), 3);
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("General"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QString("Rip Audio CD"));
        QTreeWidgetItem* formats = tree->topLevelItem(2);
        QCOMPARE(formats->text(0), QString("Output formats"));
        QStringList children;
        for (int i = 0; i < formats->childCount(); ++i)
            children << formats->child(i)->text(0);
        // The order is that in which the pages are added, without Tags: it is added between WMA
        // and FLAC but shows under General.
        QCOMPARE(children, (QStringList{"AAC", "MP3", "OGG", "WAV", "WMA", "FLAC", "Opus", "M4A"}));
        QVERIFY(formats->isExpanded());

        // The first page is shown and made; the others wait until they are visited.
        QCOMPARE(s.GetActivePage(), static_cast<CResizablePage*>(&s.general));
        QVERIFY(s.general.hasWindow());
        for (CResizablePage* page :
             {static_cast<CResizablePage*>(&s.ripCD), static_cast<CResizablePage*>(&s.mp3),
              static_cast<CResizablePage*>(&s.wma)})
            QVERIFY(!page->hasWindow());
        QCOMPARE(s.captionFrame()->text(), QString("General"));

        // The "Output formats" item groups pages and has none of its own. Selecting it makes
        // GetActivePage() return null, so code that uses the active page has to expect that, and
        // the stack shows a plain label instead of a page.
        tree->setCurrentItem(formats);
        QVERIFY(!s.GetActivePage());
        auto* shown = qobject_cast<QLabel*>(s.findChild<QStackedWidget*>()->currentWidget());
        QVERIFY(shown);
        QCOMPARE(shown->text(), QString("Select a sub-item"));

        tree->setCurrentItem(formats->child(1));
        QCOMPARE(s.GetActivePage(), static_cast<CResizablePage*>(&s.mp3));
        QVERIFY(s.mp3.hasWindow());
        QCOMPARE(s.captionFrame()->text(), QString("MP3"));

        QStringList buttons;
        // findChildren() searches the whole tree and would also return the browse buttons of the
        // General page. Comparing the parent leaves the sheet's own buttons, in the order in which
        // they were added.
        for (QPushButton* button : s.findChildren<QPushButton*>())
            if (button->parentWidget() == &s)
                buttons << button->text();
        QCOMPARE(buttons, (QStringList{"OK", "Cancel"}));
        QVERIFY(qobject_cast<CColorButton*>(s.okButton()));
    }

    void pagesFollowTheirTemplateInDialogUnits() {
        CSettingsSheet& s = openOn(pageMP3);
        // The expected pixels are computed from the page's own dialog units, which depend on the
        // font, so the test holds for other fonts and screen resolutions too.
        const CDialogUnits& units = s.mp3.dialogUnits();
        QCOMPARE(s.mp3.templateSize(), QSize(units.x(307), units.y(158)));
        const QRect bitrate = s.mp3.GetDlgItem(2046)->geometry();
        QCOMPARE(bitrate.left(), units.x(11));
        // The width is the distance between two converted edges, not the conversion of 42 - 11 =
        // 31 units. The two can differ by a pixel through rounding, and converting edges is what
        // lets neighbouring controls meet without a gap or overlap.
        QCOMPARE(bitrate.width(), units.x(42) - units.x(11));
        // QRect::right() is the last pixel inside the rectangle: a field at 20 with a width of 54
        // has right() 73, and the spin buttons next to it begin at 74.
        QCOMPARE(s.mp3.GetDlgItem(2047)->geometry().left(), bitrate.right() + 1);
        QCOMPARE(s.mp3.GetDlgItem(2049)->geometry().top(), units.y(104));
        QVERIFY(s.findChild<QStackedWidget*>()->width() >= units.x(307));
    }

    // Each row names a page, the control number of the spin buttons, the text in the field before
    // the click, +1 or -1 for the button, and the text expected after it.
    void fixedValueSteps_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("spin");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("result");
        // The values are streamed in the order of the addColumn() calls above; Qt Test matches
        // them by position and type, so a new column has to be added at the same place in both.
        auto row = [](const char* name, const char* page, int spin, const char* start,
                      int direction, const char* result) {
            QTest::newRow(name) << QString(page) << spin << QString(start) << direction
                                << QString(result);
        };
        row("mp3 bitrate 192 up", "mp3", 2047, "192", 1, "224");
        row("mp3 bitrate 192 down", "mp3", 2047, "192", -1, "160");
        // A typed value that is not one of the steps moves to its neighbour in the direction
        // clicked: 100 lies between 96 and 112, so up gives 112 and down gives 96. It is not first
        // rounded to a step and then moved on.
        row("mp3 typed 100 up", "mp3", 2047, "100", 1, "112");
        row("mp3 typed 100 down", "mp3", 2047, "100", -1, "96");
        // Past the last step the list starts again at the other end, so 320 goes up to 8 and 8
        // goes down to 320. The other "wraps" rows check the same for lists with different ends.
        row("mp3 bitrate 320 up wraps", "mp3", 2047, "320", 1, "8");
        row("mp3 bitrate 8 down wraps", "mp3", 2047, "8", -1, "320");
        row("mp3 quality 0 down wraps", "mp3", 1070, "0", -1, "9");
        row("mp3 quality 4 up", "mp3", 1070, "4", 1, "5");
        row("aac cutoff 19500 up", "aac", 1388, "19500", 1, "22050");
        row("aac cutoff 19500 down", "aac", 1388, "19500", -1, "18000");
        row("aac cutoff 48000 up wraps", "aac", 1388, "48000", 1, "8000");
        row("aac bitrate 576 up wraps", "aac", 1387, "576", 1, "24");
        row("ogg minimum 500 up wraps", "ogg", 1353, "500", 1, "64");
        row("ogg minimum 130 down", "ogg", 1353, "130", -1, "128");
        row("wma quality 98 up", "wma", 2006, "98", 1, "100");
        row("wma quality 98 down", "wma", 2006, "98", -1, "90");
        row("wma quality 100 up wraps", "wma", 2006, "100", 1, "10");
        row("wma bitrate 64 up", "wma", 2002, "64", 1, "80");
    }

    void fixedValueSteps() {
        QFETCH(QString, page);
        QFETCH(int, spin);
        QFETCH(QString, start);
        QFETCH(int, direction);
        QFETCH(QString, result);
        if (page == "ogg")
            setSetting(SettingsID::oggBitrateMode, 1); // the bit-rate fields are in use
        // Turns the page name of the data row into an index. at() throws for a name that is
        // missing here, so a new page name in the rows needs an entry too.
        const std::map<QString, int> pages = {
            {"mp3", pageMP3}, {"aac", pageAAC}, {"ogg", pageOGG}, {"wma", pageWMA}};
        CSettingsSheet& s = openOn(pages.at(page));
        CResizablePage& shown = *s.GetPage(pages.at(page));
        auto* control = shown.item<tvFixedValueSpinButtonCtrl>(spin);
        QVERIFY(control);
        QLineEdit* buddy = control->GetBuddy();
        QVERIFY(buddy);
        // Some fields are disabled with the default settings, and a disabled button ignores the
        // click. The MP3 quality is off while the bit rate is in use, and the AAC cutoff is off
        // while the automatic bandwidth is ticked. Stepping is tested apart from those rules, so
        // both controls are switched on here.
        if (!buddy->isEnabled() || !control->isEnabled()) {
            buddy->setEnabled(true);
            control->setEnabled(true);
        }
        // Set without going through the spin buttons, so the row passes only if the click starts
        // from the text in the field and not from a remembered position.
        buddy->setText(start);
        QTest::mouseClick(direction > 0 ? control->upButton() : control->downButton(),
                          Qt::LeftButton);
        QCOMPARE(buddy->text(), result);
    }

    void arrowKeysInTheFieldStepToo() {
        CSettingsSheet& s = openOn(pageMP3);
        QLineEdit* bitrate = edit(s.mp3, 2046);
        QCOMPARE(bitrate->text(), QString("192"));
        // The key goes to the line edit, not to the spin buttons. From 192, Up gives 224, and two
        // Downs go back through 192 to 160.
        QTest::keyClick(bitrate, Qt::Key_Up);
        QCOMPARE(bitrate->text(), QString("224"));
        QTest::keyClick(bitrate, Qt::Key_Down);
        QTest::keyClick(bitrate, Qt::Key_Down);
        QCOMPARE(bitrate->text(), QString("160"));
        // Text that is no number leaves the position where the arrows last put it.
        bitrate->setText("abc");
        // The position is still 160 from the last arrow key, so Up replaces "abc" with the next
        // step, 192.
        QTest::keyClick(bitrate, Qt::Key_Up);
        QCOMPARE(bitrate->text(), QString("192"));
    }

    // The whole text has to be one number, with spaces around it allowed. Anything else reads as
    // 0: an empty field, "12x", a minus sign, or 99999999999, which is more than a 32-bit unsigned
    // value can hold. A caller cannot tell bad input from a typed 0, so a page for which 0 is out
    // of range has to bring it into range itself.
    void unsignedReading() {
        QCOMPARE(CResizablePage::ReadUnsigned("320"), 320u);
        QCOMPARE(CResizablePage::ReadUnsigned(" 96 "), 96u);
        QCOMPARE(CResizablePage::ReadUnsigned(""), 0u);
        QCOMPARE(CResizablePage::ReadUnsigned("abc"), 0u);
        QCOMPARE(CResizablePage::ReadUnsigned("12x"), 0u);
        QCOMPARE(CResizablePage::ReadUnsigned("-5"), 0u);
        QCOMPARE(CResizablePage::ReadUnsigned("99999999999"), 0u);
    }

    void mp3OpensWithDefaultsAndStoresAsTyped() {
        CSettingsSheet& s = openOn(pageMP3);
        CPageMP3& p = s.mp3;
        auto* quality = p.item<QComboBox>(2023);
        auto* vbrMode = p.item<QComboBox>(2017);
        QCOMPARE(quality->count(), 3);
        QCOMPARE(quality->itemText(0), QString("Fast"));
        QCOMPARE(quality->currentText(), QString("Standard"));
        QCOMPARE(vbrMode->itemText(1), QString("Fast"));
        QCOMPARE(vbrMode->currentText(), QString("Standard"));
        // With the defaults the bit-rate radio button, 2018, is ticked rather than the quality
        // one, 2015. The loops below check that the controls of the chosen side are enabled and
        // those of the other side are not.
        QVERIFY(radio(p, 2018)->isChecked());
        QVERIFY(!radio(p, 2015)->isChecked());
        QCOMPARE(edit(p, 2046)->text(), QString("192"));
        QCOMPARE(edit(p, 1068)->text(), QString("4"));
        for (int id : {2019, 2020, 2048, 2050})
            QVERIFY(!checkBox(p, id)->isChecked());
        for (int id : {2020, 2046, 2047})
            QVERIFY(p.GetDlgItem(id)->isEnabled());
        for (int id : {1068, 1070, 2017, 2049})
            QVERIFY(!p.GetDlgItem(id)->isEnabled());

        // Choosing quality only switches the controls; the bit-rate side is still stored.
        clickBox(radio(p, 2015));
        QVERIFY(!p.GetDlgItem(2046)->isEnabled());
        QVERIFY(p.GetDlgItem(2017)->isEnabled());
        // The click changes the controls alone; this page stores its mode on OK. The OGG page
        // differs, as oggModeButtonsSaveTheGroupLeftAtOnce() shows.
        QCOMPARE(setting(SettingsID::lameQualityOrBitrate), 0);
        // 100 is not a step of the spin buttons and the field is disabled by now, yet it is stored
        // as typed. The quality field is emptied next and is stored as 0, the value ReadUnsigned()
        // gives for an empty text.
        edit(p, 2046)->setText("100");
        edit(p, 1068)->clear();
        quality->setCurrentIndex(2);
        vbrMode->setCurrentIndex(1);
        checkBox(p, 2048)->setChecked(true);
        checkBox(p, 2050)->setChecked(true);
        pressOK();
        QCOMPARE(setting(SettingsID::lameQualityOrBitrate), 1);
        QCOMPARE(setting(SettingsID::lameBitrate), 100);
        QCOMPARE(setting(SettingsID::lameQuality), 0);
        QCOMPARE(setting(SettingsID::lameEncodeQuality), 2);
        QCOMPARE(setting(SettingsID::lameVBRMode), 1);
        QCOMPARE(setting(SettingsID::noGap), 1);
        QCOMPARE(setting(SettingsID::writeWaveHeader), 1);
        QCOMPARE(setting(SettingsID::lameCBR), 0);
        QCOMPARE(setting(SettingsID::lameMono), 0);
    }

    // A stored mode of 2 matches neither radio button. The controls are enabled as for quality,
    // but on OK no ticked button means 0, so opening the page and pressing OK turns 2 into 0.
    void mp3UnknownModeTicksNoRadioAndStoresZero() {
        setSetting(SettingsID::lameQualityOrBitrate, 2);
        CSettingsSheet& s = openOn(pageMP3);
        QVERIFY(!radio(s.mp3, 2018)->isChecked());
        QVERIFY(!radio(s.mp3, 2015)->isChecked());
        QVERIFY(s.mp3.GetDlgItem(1068)->isEnabled());
        QVERIFY(!s.mp3.GetDlgItem(2046)->isEnabled());
        pressOK();
        QCOMPARE(setting(SettingsID::lameQualityOrBitrate), 0);
    }

    void cancelStoresNothing() {
        CSettingsSheet& s = openOn(pageMP3);
        edit(s.mp3, 2046)->setText("320");
        // The WMA fields exist once the page has been visited, so it is made active before its
        // text is changed. That leaves two edited pages, and Cancel has to drop both.
        s.SetActivePage(&s.wma);
        edit(s.wma, 2001)->setText("128");
        const auto before = allSettings();
        pressCancel();
        QVERIFY(allSettings() == before);
        QCOMPARE(setting(SettingsID::lameBitrate), 192);
    }

    void visitingOnlyGeneralLeavesEveryEncoderSettingAlone() {
        // Values no page would load as they are: a page that stored them would change them.
        setSetting(SettingsID::lameQualityOrBitrate, 2);
        setSetting(SettingsID::waveRaw, 2);
        setSetting(SettingsID::oggBitrateMode, 7);
        setSetting(SettingsID::mpegVer, 3);
        setSetting(SettingsID::wmaBitrateMode, 5);
        const auto before = allSettings();
        CSettingsSheet& s = openOn(pageGeneral);
        clickBox(checkBox(s.general, 1021));
        pressOK();
        // Unticking the overwrite box changes theUISettings.overwriteExisting, which is not in the
        // table. The table's existingOutput keeps its value as well, so the snapshot still matches
        // although the General page was stored.
        QVERIFY(allSettings() == before);
        // The General page itself did store.
        QVERIFY(!theUISettings.overwriteExisting);
        QCOMPARE(theUISettings.outputPath, std::string("/tmp/out/"));
    }

    void generalLoadsAndStoresTheApplicationValues() {
        SoundPath = "/tmp/bell.wav";
        theUISettings.openOutputFolderWhenDone = false;
        CSettingsSheet& s = openOn(pageGeneral);
        CPageGeneral& p = s.general;
        QCOMPARE(edit(p, 1018)->text(), QString("/tmp/out/"));
        // The folder and the sound file are shown for reading and are changed through the browse
        // buttons beside them, which is why the browser tests drive dialogs instead of typing
        // here.
        QVERIFY(edit(p, 1018)->isReadOnly());
        QVERIFY(edit(p, 1019)->isReadOnly());
        QCOMPARE(edit(p, 1019)->text(), QString("/tmp/bell.wav"));
        QVERIFY(checkBox(p, 1021)->isChecked());
        QVERIFY(!checkBox(p, 1022)->isChecked());
        QVERIFY(checkBox(p, 1023)->isChecked());
        QCOMPARE(checkBox(p, 1022)->text(), QString("After encoding,open output folder"));
        QVERIFY(!p.item<QPushButton>(1020)->icon().isNull());
        QVERIFY(qobject_cast<CColorButton*>(p.GetDlgItem(1024)));

        // One box is clicked and the rest of the page left alone, so the checks after OK also show
        // that untouched values are stored back as they were loaded.
        clickBox(checkBox(p, 1022));
        pressOK();
        QVERIFY(theUISettings.openOutputFolderWhenDone);
        QVERIFY(theUISettings.overwriteExisting);
        QCOMPARE(IsPlaySound, 1);
        QCOMPARE(SoundPath, QString("/tmp/bell.wav"));
    }

    void soundChoicesAreTakenAtOnceAndSurviveCancel() {
        const QString bell = scratch.filePath("bell.wav");
        // Makes a real WAV file of 0.1 s, 800 samples at 8000 Hz, so that the dialog has a file to
        // pick. execute() returns a negative number when sox cannot be started, so a machine
        // without it fails at this line and not later in the dialog.
        QVERIFY(QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", bell, "synth", "0.1",
                                          "sine", "880"}) == 0);
        CSettingsSheet& s = openOn(pageGeneral);
        CPageGeneral& p = s.general;
        auto* browse = p.item<QPushButton>(1024);
        QVERIFY(browse->isEnabled());

        QStringList filters;
        WhenModal<QFileDialog> pick([&](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            dialog->setDirectory(QFileInfo(bell).absolutePath());
            dialog->selectFile(bell);
            // "fileNameEdit" is the object name inside Qt's own file dialog, one reason the native
            // dialogs are switched off in initTestCase(). The name is typed as well as selected,
            // because selectFile() may come before the dialog has read the folder.
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(QFileInfo(bell).fileName());
            // done() rather than accept(): accept() checks the name against a folder model
            // that may not have read the folder yet, and then waits on a warning box.
            QMetaObject::invokeMethod(dialog, "done", Q_ARG(int, QDialog::Accepted));
        });
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(pick.runs, 1);
        QCOMPARE(filters, QStringList{"Wave Files (*.wav)"});
        // Checked before OK is pressed: the choice is in the global SoundPath as soon as the file
        // dialog closes.
        QCOMPARE(SoundPath, bell);
        QCOMPARE(edit(p, 1019)->text(), bell);

        // Unticking the box takes effect at once as well, and it disables the file field and its
        // browse button. The Cancel below undoes neither this nor the chosen file.
        clickBox(checkBox(p, 1023));
        QCOMPARE(IsPlaySound, 0);
        QVERIFY(!edit(p, 1019)->isEnabled());
        QVERIFY(!browse->isEnabled());
        pressCancel();
        QCOMPARE(IsPlaySound, 0);
        QCOMPARE(SoundPath, bell);

        // Reopened, the sound stays off and its controls disabled.
        CSettingsSheet& again = openOn(pageGeneral);
        QVERIFY(!checkBox(again.general, 1023)->isChecked());
        QVERIFY(!edit(again.general, 1019)->isEnabled());
    }

    void folderBrowsers() {
        const QString chosen = scratch.filePath("chosen");
        QDir().mkpath(chosen);
        CSettingsSheet& s = openOn(pageGeneral);
        QString title;
        {
            // Each helper lives in a block of its own. One whose dialog did not come up would
            // still be polling, and would otherwise act on the next file dialog in place of the
            // helper meant for it.
            WhenModal<QFileDialog> cancel([&](QFileDialog* dialog) {
                title = dialog->windowTitle();
                dialog->reject();
            });
            QTest::mouseClick(s.general.item<QPushButton>(1020), Qt::LeftButton);
            QCOMPARE(cancel.runs, 1);
        }
        QCOMPARE(title, QString("Please select an output folder"));
        // Rejecting the dialog leaves the field with the folder it had; it is not emptied.
        QCOMPARE(edit(s.general, 1018)->text(), QString("/tmp/out/"));
        {
            WhenModal<QFileDialog> pick([&](QFileDialog* dialog) {
                dialog->setDirectory(chosen);
                // accept() is a protected slot of QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            });
            QTest::mouseClick(s.general.item<QPushButton>(1020), Qt::LeftButton);
        }
        QCOMPARE(edit(s.general, 1018)->text(), chosen);

        // The rip folder: a cancelled sheet keeps the old folder, OK stores it as chosen.
        s.SetActivePage(&s.ripCD);
        QCOMPARE(edit(s.ripCD, 1030)->text(), QString("/tmp/out/cdrip/"));
        QVERIFY(edit(s.ripCD, 1030)->isReadOnly());
        {
            WhenModal<QFileDialog> pick([&](QFileDialog* dialog) {
                title = dialog->windowTitle();
                dialog->setDirectory(chosen);
                QMetaObject::invokeMethod(dialog, "accept");
            });
            QTest::mouseClick(s.ripCD.item<QPushButton>(1031), Qt::LeftButton);
        }
        QCOMPARE(title, QString("Please select an output folder"));
        QCOMPARE(edit(s.ripCD, 1030)->text(), chosen);
        pressCancel();
        // The sheet was cancelled after both folders had been chosen. The choices had reached the
        // fields but not theUISettings, unlike the sound file on the General page.
        QCOMPARE(theUISettings.cdRipFolder, std::string("/tmp/out/cdrip/"));
        QCOMPARE(theUISettings.outputPath, std::string("/tmp/out/"));

        CSettingsSheet& again = openOn(pageRipCD);
        {
            WhenModal<QFileDialog> pick([&](QFileDialog* dialog) {
                dialog->setDirectory(chosen);
                QMetaObject::invokeMethod(dialog, "accept");
            });
            QTest::mouseClick(again.ripCD.item<QPushButton>(1031), Qt::LeftButton);
        }
        pressOK();
        // The path is kept as bytes in the file system's encoding and is decoded before the
        // comparison. It is stored as picked, without the slash that ends the folders set in
        // init().
        QCOMPARE(QFile::decodeName(theUISettings.cdRipFolder.c_str()), chosen);
    }

    // The slider position is the quality times 100, so 333 reads 3.33. Bit rates are cut to one
    // decimal, not rounded: from 64.0 at 0 to 128.0 at 400 the reading grows by 0.16 a position,
    // so 1 gives 64.16 and shows 64.1, and 333 gives 117.28 and shows 117.2. The rows 410 and 411
    // lie on the two sides of a jump from 129.5 to 131.5.
    void oggReadings_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("bitrate");
        const struct {
            int position;
            const char* quality;
            const char* bitrate;
        } rows[] = {{0, "0.00", "64.0"},    {1, "0.01", "64.1"},    {250, "2.50", "104.0"},
                    {333, "3.33", "117.2"}, {400, "4.00", "128.0"}, {410, "4.10", "129.5"},
                    {411, "4.11", "131.5"}, {800, "8.00", "256.0"}, {810, "8.10", "259.1"},
                    {900, "9.00", "320.0"}, {950, "9.50", "410.0"}, {1000, "10.00", "500.0"}};
        // The position is also the row's name, so a failure names the reading that went wrong.
        for (const auto& row : rows)
            QTest::newRow(QByteArray::number(row.position).constData())
                << row.position << QString("Quality: %1").arg(row.quality)
                << QString("Bitrate: %1 kbps").arg(row.bitrate);
    }

    void oggReadings() {
        QFETCH(int, position);
        QFETCH(QString, quality);
        QFETCH(QString, bitrate);
        QCOMPARE(CPageOGG::QualityText(position), quality);
        QCOMPARE(CPageOGG::BitrateText(position), bitrate);
    }

    void oggOpensInQualityModeAndTheSliderUpdatesTheReading() {
        CSettingsSheet& s = openOn(pageOGG);
        CPageOGG& p = s.ogg;
        auto* slider = p.item<QSlider>(1344);
        QVERIFY(radio(p, 1340)->isChecked());
        QCOMPARE(slider->value(), 400);
        QCOMPARE(p.item<QLabel>(1345)->text(), QString("Quality: 4.00"));
        QCOMPARE(p.item<QLabel>(1346)->text(), QString("Bitrate: 128.0 kbps"));
        // In quality mode the three bit-rate fields are empty as well as disabled. Their values
        // stay in the settings and appear when a mode that uses them is chosen.
        for (int id : {1352, 1354, 1356}) {
            QVERIFY(edit(p, id)->text().isEmpty());
            QVERIFY(!edit(p, id)->isEnabled());
        }
        // Right moves the slider by one position, to 401, and both labels follow: the bit rate of
        // 128.16 is cut to 128.1. The position itself is what OK stores, not the quality or the
        // bit rate shown.
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(slider->value(), 401);
        QCOMPARE(p.item<QLabel>(1345)->text(), QString("Quality: 4.01"));
        QCOMPARE(p.item<QLabel>(1346)->text(), QString("Bitrate: 128.1 kbps"));
        slider->setValue(411);
        pressOK();
        QCOMPARE(setting(SettingsID::oggBaseQuality), 411);
        QCOMPARE(setting(SettingsID::oggBitrateMode), 0);
    }

    // A click on a mode button stores the new mode, stores the fields of the mode being left,
    // empties the ones that the new mode does not use, and loads the ones it does. The order
    // matters: fields emptied before they were stored would lose what was typed.
    void oggModeButtonsSaveTheGroupLeftAtOnce() {
        CSettingsSheet& s = openOn(pageOGG);
        CPageOGG& p = s.ogg;
        clickBox(radio(p, 1341));
        QCOMPARE(setting(SettingsID::oggBitrateMode), 1);
        QCOMPARE(edit(p, 1352)->text(), QString("64"));
        QCOMPARE(edit(p, 1356)->text(), QString("256"));
        QVERIFY(edit(p, 1354)->text().isEmpty());
        QVERIFY(edit(p, 1352)->isEnabled());
        QVERIFY(!edit(p, 1354)->isEnabled());
        QVERIFY(!p.GetDlgItem(1344)->isEnabled());

        // Typed in mode 1 and still unsaved. The click on 1342 has to write 96 and 320 to the
        // settings, because the minimum field is emptied right after it.
        edit(p, 1352)->setText("96");
        edit(p, 1356)->setText("320");
        clickBox(radio(p, 1342));
        QCOMPARE(setting(SettingsID::oggBitrateMode), 2);
        QCOMPARE(setting(SettingsID::oggVarMinBitrate), 96);
        QCOMPARE(setting(SettingsID::oggVarMaxBitrate), 320);
        QCOMPARE(edit(p, 1354)->text(), QString("128"));
        QVERIFY(edit(p, 1352)->text().isEmpty());
        // Cancel does not bring back what the mode clicks have stored, so mode 2 and the minimum
        // of 96 remain. The sheet opened next starts from them.
        pressCancel();
        QCOMPARE(setting(SettingsID::oggBitrateMode), 2);
        QCOMPARE(setting(SettingsID::oggVarMinBitrate), 96);

        CSettingsSheet& again = openOn(pageOGG);
        QVERIFY(radio(again.ogg, 1342)->isChecked());
        clickBox(radio(again.ogg, 1341));
        QCOMPARE(edit(again.ogg, 1352)->text(), QString("96"));
        QCOMPARE(edit(again.ogg, 1356)->text(), QString("320"));
    }

    // In mode 3 the minimum and maximum fields mirror the nominal bit rate, and the nominal field
    // alone can be edited.
    void oggConstantModeShowsTheNominalEverywhere() {
        setSetting(SettingsID::oggBitrateMode, 3);
        CSettingsSheet& s = openOn(pageOGG);
        CPageOGG& p = s.ogg;
        QVERIFY(radio(p, 1343)->isChecked());
        for (int id : {1352, 1354, 1356})
            QCOMPARE(edit(p, id)->text(), QString("128"));
        QVERIFY(edit(p, 1354)->isEnabled());
        QVERIFY(!edit(p, 1352)->isEnabled());
        // Typed key by key, as a user would, so the other two fields have to follow through 1, 19
        // and 192.
        edit(p, 1354)->clear();
        QTest::keyClicks(edit(p, 1354), "192");
        for (int id : {1352, 1354, 1356})
            QCOMPARE(edit(p, id)->text(), QString("192"));
        pressOK();
        // The nominal value is stored, but the 192 mirrored into the other fields is not: the
        // minimum and maximum keep 64 and 256 for the mode that uses them.
        QCOMPARE(setting(SettingsID::oggVarNominal), 192);
        QCOMPARE(setting(SettingsID::oggVarMinBitrate), 64);
        QCOMPARE(setting(SettingsID::oggVarMaxBitrate), 256);
    }

    // A stored mode of 7 matches no radio button, so none is ticked and the controls of the
    // quality and bit-rate groups are disabled. Pressing OK then stores mode 0, as no ticked
    // button counts as the first mode.
    void oggUnknownModeOpensWithEverythingOff() {
        setSetting(SettingsID::oggBitrateMode, 7);
        CSettingsSheet& s = openOn(pageOGG);
        CPageOGG& p = s.ogg;
        for (int id : {1340, 1341, 1342, 1343})
            QVERIFY(!radio(p, id)->isChecked());
        for (int id : {1344, 1345, 1349, 1352, 1350, 1354, 1351, 1356, 1357})
            QVERIFY(!p.GetDlgItem(id)->isEnabled());
        pressOK();
        QCOMPARE(setting(SettingsID::oggBitrateMode), 0);
    }

    void aacOpensWithDefaultsAndShowsItsReading() {
        CSettingsSheet& s = openOn(pageAAC);
        CPageAAC& p = s.aac;
        QVERIFY(radio(p, 1394)->isChecked());
        QCOMPARE(p.item<QSlider>(1391)->value(), 100);
        QCOMPARE(p.item<QLabel>(1392)->text(), QString("Quality: 100"));
        QCOMPARE(p.item<QLabel>(1393)->text(), QString("(~62 Kbps/ch)"));
        QCOMPARE(edit(p, 1380)->text(), QString("128"));
        QCOMPARE(edit(p, 1381)->text(), QString("16000"));
        QVERIFY(checkBox(p, 1390)->isChecked());
        QVERIFY(!edit(p, 1381)->isEnabled());
        QVERIFY(!p.GetDlgItem(1388)->isEnabled());
        QCOMPARE(p.item<QComboBox>(1382)->currentText(), QString("MPEG2"));
        QCOMPARE(p.item<QComboBox>(1383)->currentText(), QString("Low Complexity"));
        for (int id : {1384, 1385, 1386})
            QVERIFY(checkBox(p, id)->isChecked());

        // The readings checked here grow by 10 for each 50 of quality: 52 at 50, 62 at 100, 72 at
        // 150 and 92 at 250. Fractions do not show, so 51 still reads 52.
        p.item<QSlider>(1391)->setValue(50);
        QCOMPARE(p.item<QLabel>(1393)->text(), QString("(~52 Kbps/ch)"));
        p.item<QSlider>(1391)->setValue(250);
        QCOMPARE(p.item<QLabel>(1393)->text(), QString("(~92 Kbps/ch)"));
        QCOMPARE(CPageAAC::BitrateText(51), QString("(~52 Kbps/ch)"));
        QCOMPARE(CPageAAC::BitrateText(150), QString("(~72 Kbps/ch)"));
        QCOMPARE(CPageAAC::BitrateText(200), QString("(~82 Kbps/ch)"));

        // The cutoff field is usable while the automatic bandwidth is off. The value typed next is
        // stored together with autoBandwidth 0.
        clickBox(checkBox(p, 1390));
        QVERIFY(edit(p, 1381)->isEnabled());
        edit(p, 1381)->setText("19500");
        clickBox(radio(p, 1395));
        QVERIFY(p.item<QSlider>(1391)->isEnabled()); // both stay usable in either method
        pressOK();
        QCOMPARE(setting(SettingsID::bandwidth), 19500);
        QCOMPARE(setting(SettingsID::autoBandwidth), 0);
        QCOMPARE(setting(SettingsID::BRCmethod), 1);
        QCOMPARE(setting(SettingsID::quality), 250);
        // The version is stored as the number 2 or 4, not as the index in the list, where MPEG2 is
        // entry 0.
        QCOMPARE(setting(SettingsID::mpegVer), 2);
    }

    // MPEG2 with the third object type is a pair the page does not accept. On OK it stores the
    // version, the object type and the bit rate, then stops at its check of the pair. The changes
    // to the boxes, the radio buttons and the slider are dropped, so those settings keep their
    // defaults.
    void aacMpeg2WithLtpStoresOnlyVersionAndObjectType() {
        setSetting(SettingsID::mpegVer, 4);
        CSettingsSheet& s = openOn(pageAAC);
        CPageAAC& p = s.aac;
        QCOMPARE(p.item<QComboBox>(1382)->currentText(), QString("MPEG4"));
        p.item<QComboBox>(1382)->setCurrentIndex(0);
        p.item<QComboBox>(1383)->setCurrentIndex(2);
        edit(p, 1380)->setText("256");
        clickBox(checkBox(p, 1384));
        clickBox(checkBox(p, 1390));
        clickBox(radio(p, 1395));
        p.item<QSlider>(1391)->setValue(200);
        pressOK();
        // The sheet closes in spite of the failed check, so the user gets no chance to correct the
        // page before it goes.
        QVERIFY(!s.isVisible());
        QCOMPARE(setting(SettingsID::mpegVer), 2);
        QCOMPARE(setting(SettingsID::objectType), 2);
        QCOMPARE(setting(SettingsID::bitrate), 256); // stored before the check
        QCOMPARE(setting(SettingsID::allowMS), 1);
        QCOMPARE(setting(SettingsID::autoBandwidth), 1);
        QCOMPARE(setting(SettingsID::BRCmethod), 0);
        QCOMPARE(setting(SettingsID::quality), 100);
    }

    // The raw box is ticked for a stored 1 and nothing else, so 2 opens unticked and OK stores it
    // as 0. The page does not restrict combinations: the extended header is stored along with the
    // W64 file format, and in the second sheet raw output is stored along with it too.
    void wavTicksOnlyForOneAndStoresCombinations() {
        setSetting(SettingsID::waveRaw, 2);
        setSetting(SettingsID::waveOutFmt, 3);
        CSettingsSheet& s = openOn(pageWAV);
        CPageWAV& p = s.wav;
        QVERIFY(!checkBox(p, 1462)->isChecked());
        QCOMPARE(p.item<QComboBox>(1465)->currentText(), QString("32 bit Float"));
        QCOMPARE(p.item<QComboBox>(1466)->currentText(), QString("Microsoft WAV"));
        QCOMPARE(p.item<QComboBox>(1466)->itemText(2), QString("SoundForge W64"));
        p.item<QComboBox>(1466)->setCurrentIndex(2);
        clickBox(checkBox(p, 1464));
        pressOK();
        QCOMPARE(setting(SettingsID::waveRaw), 0);
        QCOMPARE(setting(SettingsID::waveWavEx), 1);
        QCOMPARE(setting(SettingsID::waveOutFmt), 3);
        QCOMPARE(setting(SettingsID::waveFileFmt), 2);

        CSettingsSheet& again = openOn(pageWAV);
        clickBox(checkBox(again.wav, 1462));
        pressOK();
        QCOMPARE(setting(SettingsID::waveRaw), 1);
        QCOMPARE(setting(SettingsID::waveFileFmt), 2);
    }

    void wmaKeepsBothFieldsInEitherMode() {
        CSettingsSheet& s = openOn(pageWMA);
        CPageWMA& p = s.wma;
        QVERIFY(radio(p, 2003)->isChecked());
        QCOMPARE(edit(p, 2001)->text(), QString("64"));
        QCOMPARE(edit(p, 2005)->text(), QString("50"));
        // alignment() also carries the vertical flags, so they are masked off before the
        // comparison.
        QCOMPARE(edit(p, 2001)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        // Unlike the MP3 page, this one leaves both fields enabled whichever mode is chosen, and
        // OK stores both. The field of the unused mode is therefore kept for the next switch.
        clickBox(radio(p, 2004));
        QVERIFY(edit(p, 2001)->isEnabled());
        QVERIFY(edit(p, 2005)->isEnabled());
        edit(p, 2001)->setText("96");
        edit(p, 2005)->setText("75");
        pressOK();
        QCOMPARE(setting(SettingsID::wmaBitrateMode), 1);
        QCOMPARE(setting(SettingsID::wmaBitrate), 96);
        QCOMPARE(setting(SettingsID::wmaQuality), 75);
    }

    // The Tags page comes after every other page and shows under "General", which keeps its
    // own page; every text and choice on it fits its control.
    void tagsPageSitsUnderGeneral() {
        CSettingsSheet& s = openOn(noPage);
        QCOMPARE(s.GetPageCount(), 12);
        QCOMPARE(s.GetPage(pageWMA), static_cast<CResizablePage*>(&s.wma));
        QCOMPARE(s.GetPage(pageTags), static_cast<CResizablePage*>(&s.tags));
        QCOMPARE(s.GetPage(pageReplayGain), static_cast<CResizablePage*>(&s.replayGain));
        QTreeWidgetItem* general = s.pageTree()->topLevelItem(0);
        // The ReplayGain page, added last, shows under "General" after Tags.
        QCOMPARE(general->childCount(), 2);
        QCOMPARE(general->child(0)->text(0), QString("Tags"));
        QCOMPARE(general->child(1)->text(0), QString("ReplayGain"));
        QVERIFY(general->isExpanded());
        QVERIFY(!s.tags.hasWindow());

        s.pageTree()->setCurrentItem(general->child(0));
        QCOMPARE(s.GetActivePage(), static_cast<CResizablePage*>(&s.tags));
        QCOMPARE(s.captionFrame()->text(), QString("Tags"));
        s.pageTree()->setCurrentItem(general);
        QCOMPARE(s.GetActivePage(), static_cast<CResizablePage*>(&s.general));

        s.SetActivePage(pageTags);
        // The widths below are meaningful once the sheet is on screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QStringList texts;
        // Picks out the labels, check boxes and lists and skips the other widgets, among them the
        // inner parts of the lists. For a list the entry is used just to name it in a failure; its
        // size hint is what is compared.
        for (QWidget* control : s.tags.findChildren<QWidget*>()) {
            QString text;
            if (auto* label = qobject_cast<QLabel*>(control))
                text = label->text();
            else if (auto* box = qobject_cast<QCheckBox*>(control))
                text = box->text();
            else if (auto* list = qobject_cast<QComboBox*>(control))
                text = list->itemText(list->count() - 1); // the longest choice
            else
                continue;
            texts << text;
            QVERIFY2(control->width() >= control->sizeHint().width(), qPrintable(text));
            QVERIFY2(control->geometry().right() < s.tags.width(), qPrintable(text));
        }
        // The count keeps the loop from passing with nothing measured. A text added to the page or
        // taken from it has to be reflected here.
        QCOMPARE(texts.size(), 5);
    }

    void tagsPageShowsTheStoredValues_data() {
        QTest::addColumn<int>("copy");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QString>("versionShown");
        QTest::newRow("defaults") << 1 << 4 << 1 << "ID3v2.4";
        QTest::newRow("all off, v2.3") << 0 << 3 << 0 << "ID3v2.3 (for older players)";
        // The job writes v2.4 for any version but 3, so that is what the page shows.
        QTest::newRow("odd version") << 2 << 7 << 5 << "ID3v2.4";
    }

    void tagsPageShowsTheStoredValues() {
        QFETCH(int, copy);
        QFETCH(int, version);
        QFETCH(int, pictures);
        QFETCH(QString, versionShown);
        setSetting(SettingsID::copyTags, copy);
        setSetting(SettingsID::id3v2Version, version);
        setSetting(SettingsID::embedPictures, pictures);
        CSettingsSheet& s = openOn(pageTags);
        CPageTags& p = s.tags;
        auto* versions = p.item<QComboBox>(3005);
        QCOMPARE(versions->count(), 2);
        QCOMPARE(versions->currentText(), versionShown);
        // Any value but 0 ticks the boxes, so the odd row with 2 and 5 opens with both ticked. The
        // picture and version controls are enabled while the copy box is ticked, whatever their
        // own values are.
        QCOMPARE(checkBox(p, 3001)->isChecked(), copy != 0);
        QCOMPARE(checkBox(p, 3003)->isChecked(), pictures != 0);
        for (int id : {3003, 3004, 3005})
            QCOMPARE(p.GetDlgItem(id)->isEnabled(), copy != 0);
    }

    // The pictures box and the version follow the copy box; Cancel stores none of it, OK
    // stores the three values and nothing else.
    void tagsPageStoresOnOKOnly() {
        const std::map<unsigned short, int> before = allSettings();
        // Switches copying off and on to see the dependent controls follow, then unticks the
        // pictures, picks the second version and switches copying off again. It ends with the
        // dependent controls disabled but changed, so the run that presses OK also shows that
        // disabled controls are stored.
        auto change = [](CPageTags& p) {
            clickBox(checkBox(p, 3001));
            QVERIFY(!checkBox(p, 3003)->isEnabled());
            QVERIFY(!p.GetDlgItem(3005)->isEnabled());
            clickBox(checkBox(p, 3001));
            QVERIFY(checkBox(p, 3003)->isEnabled());
            QVERIFY(p.GetDlgItem(3005)->isEnabled());
            clickBox(checkBox(p, 3003));
            p.item<QComboBox>(3005)->setCurrentIndex(1);
            clickBox(checkBox(p, 3001));
            QVERIFY(!checkBox(p, 3003)->isEnabled());
        };
        // The reference to the page stays valid after the call, because the member sheet owns it
        // until the next openOn().
        change(openOn(pageTags).tags);
        pressCancel();
        QVERIFY(allSettings() == before);

        CSettingsSheet& again = openOn(pageTags);
        change(again.tags);
        pressOK();
        std::map<unsigned short, int> expected = before;
        expected[SettingsID::copyTags] = 0;
        expected[SettingsID::embedPictures] = 0;
        // The second entry of the list is stored as the version number 3, not as index 1.
        expected[SettingsID::id3v2Version] = 3;
        QVERIFY(allSettings() == expected);

        // And back: the boxes ticked again and v2.4 store 1, 1 and 4.
        CSettingsSheet& third = openOn(pageTags);
        clickBox(checkBox(third.tags, 3001));
        clickBox(checkBox(third.tags, 3003));
        third.tags.item<QComboBox>(3005)->setCurrentIndex(0);
        pressOK();
        QVERIFY(allSettings() == before);
    }

    // The FLAC, Opus and M4A pages: what each shows for stored values, odd ones clamped to
    // what the encoder takes, stores on OK, and shows again when the sheet is reopened.
    void newFormatPagesStoreAndReload() {
        using Values = std::map<unsigned short, int>;
        // stored goes into a fresh manager and shown is what an untouched OK makes of it. change
        // then edits the page and changed lists what OK stores after that. A null change ends the
        // case after the first part, for values that test loading alone.
        struct Case {
            const char* name;
            int page;
            Values stored;
            Values shown; // as OK stores the page untouched
            std::function<void(CResizablePage&)> change;
            Values changed;
        };
        using namespace SettingsID;
        const Case cases[] = {
            {"flac",
             pageFLAC,
             {{flacLevel, 5}, {flacVerify, 1}},
             {{flacLevel, 5}, {flacVerify, 1}},
             [](CResizablePage& p) {
                 p.item<QSlider>(3102)->setValue(8);
                 clickBox(checkBox(p, 3106));
                 QCOMPARE(p.item<QLabel>(3103)->text(), QString("Level 8"));
             },
             {{flacLevel, 8}, {flacVerify, 0}}},
            {"flac odd",
             pageFLAC,
             {{flacLevel, 12}, {flacVerify, 7}},
             {{flacLevel, 8}, {flacVerify, 1}},
             nullptr,
             {}},
            {"flac negative",
             pageFLAC,
             {{flacLevel, -3}, {flacVerify, 0}},
             {{flacLevel, 0}, {flacVerify, 0}},
             nullptr,
             {}},
            {"opus",
             pageOpus,
             {{opusBitrate, 128}, {opusBitrateMode, 0}, {opusComplexity, 10}},
             {{opusBitrate, 128}, {opusBitrateMode, 0}, {opusComplexity, 10}},
             [](CResizablePage& p) {
                 QCOMPARE(p.item<QComboBox>(3206)->currentText(), QString("VBR"));
                 // 128 is a step of the Opus list, so one click up gives the next one, 160.
                 QTest::mouseClick(p.item<tvFixedValueSpinButtonCtrl>(3203)->upButton(),
                                   Qt::LeftButton);
                 QCOMPARE(edit(p, 3202)->text(), QString("160"));
                 p.item<QComboBox>(3206)->setCurrentIndex(1);
                 p.item<QSlider>(3208)->setValue(3);
             },
             {{opusBitrate, 160}, {opusBitrateMode, 1}, {opusComplexity, 3}}},
            {"opus typed past the ends",
             pageOpus,
             {{opusBitrate, 64}, {opusBitrateMode, 2}, {opusComplexity, 0}},
             {{opusBitrate, 64}, {opusBitrateMode, 2}, {opusComplexity, 0}},
             [](CResizablePage& p) { edit(p, 3202)->setText("2000"); },
             {{opusBitrate, 510}, {opusBitrateMode, 2}, {opusComplexity, 0}}},
            {"opus odd",
             pageOpus,
             {{opusBitrate, 5000}, {opusBitrateMode, 9}, {opusComplexity, 99}},
             {{opusBitrate, 510}, {opusBitrateMode, 2}, {opusComplexity, 10}},
             [](CResizablePage& p) { edit(p, 3202)->clear(); },
             {{opusBitrate, 6}, {opusBitrateMode, 2}, {opusComplexity, 10}}},
            {"opus negative",
             pageOpus,
             {{opusBitrate, -1}, {opusBitrateMode, -1}, {opusComplexity, -5}},
             {{opusBitrate, 6}, {opusBitrateMode, 0}, {opusComplexity, 0}},
             nullptr,
             {}},
            {"m4a",
             pageM4A,
             {{m4aCodec, 0}, {m4aAacMode, 0}, {m4aBitrate, 128}, {m4aQuality, 100}},
             {{m4aCodec, 0}, {m4aAacMode, 0}, {m4aBitrate, 128}, {m4aQuality, 100}},
             [](CResizablePage& p) {
                 // The quality radio button is chosen and then both fields are set. The two are
                 // stored, so the bit rate of 96 is kept although quality is in use.
                 QVERIFY(radio(p, 3304)->isChecked());
                 clickBox(radio(p, 3308));
                 edit(p, 3309)->setText("250");
                 edit(p, 3305)->setText("96");
             },
             {{m4aCodec, 0}, {m4aAacMode, 1}, {m4aBitrate, 96}, {m4aQuality, 250}}},
            {"m4a alac",
             pageM4A,
             {{m4aCodec, 0}, {m4aAacMode, 1}, {m4aBitrate, 256}, {m4aQuality, 50}},
             {{m4aCodec, 0}, {m4aAacMode, 1}, {m4aBitrate, 256}, {m4aQuality, 50}},
             [](CResizablePage& p) {
                 // The second codec has no use for the AAC mode, bit rate and quality, so these
                 // controls are disabled. Their values are stored unchanged, as the case expects,
                 // and are there when the user goes back to the first codec.
                 p.item<QComboBox>(3302)->setCurrentIndex(1);
                 for (int id : {3303, 3304, 3305, 3306, 3308, 3309, 3310})
                     QVERIFY2(!p.GetDlgItem(id)->isEnabled(), qPrintable(QString::number(id)));
                 QVERIFY(p.GetDlgItem(3302)->isEnabled());
             },
             {{m4aCodec, 1}, {m4aAacMode, 1}, {m4aBitrate, 256}, {m4aQuality, 50}}},
            {"m4a odd",
             pageM4A,
             {{m4aCodec, 5}, {m4aAacMode, 3}, {m4aBitrate, 100000}, {m4aQuality, 0}},
             {{m4aCodec, 1}, {m4aAacMode, 1}, {m4aBitrate, 512}, {m4aQuality, 10}},
             nullptr,
             {}},
            {"m4a negative",
             pageM4A,
             {{m4aCodec, -2}, {m4aAacMode, -1}, {m4aBitrate, 0}, {m4aQuality, 9999}},
             {{m4aCodec, 0}, {m4aAacMode, 0}, {m4aBitrate, 16}, {m4aQuality, 500}},
             nullptr,
             {}},
            {"replaygain",
             pageReplayGain,
             {{replayGain, 0}, {normalize, 0}, {replayGainAlbumScope, 0}},
             {{replayGain, 0}, {normalize, 0}, {replayGainAlbumScope, 0}},
             [](CResizablePage& p) {
                 // The album choice waits for an album gain to be wanted.
                 QVERIFY(!p.GetDlgItem(3406)->isEnabled());
                 // The album choice is usable while either list stands at its third entry. The
                 // first list enables it, going back to entry 1 disables it, and the second list
                 // enables it again. The choice made in between survives being disabled, so OK
                 // stores 1, 2 and 1.
                 p.item<QComboBox>(3402)->setCurrentIndex(2);
                 QVERIFY(p.GetDlgItem(3406)->isEnabled());
                 p.item<QComboBox>(3406)->setCurrentIndex(1);
                 p.item<QComboBox>(3402)->setCurrentIndex(1);
                 QVERIFY(!p.GetDlgItem(3406)->isEnabled());
                 p.item<QComboBox>(3404)->setCurrentIndex(2);
                 QVERIFY(p.GetDlgItem(3406)->isEnabled());
             },
             {{replayGain, 1}, {normalize, 2}, {replayGainAlbumScope, 1}}},
            {"replaygain odd",
             pageReplayGain,
             {{replayGain, 7}, {normalize, -1}, {replayGainAlbumScope, 4}},
             {{replayGain, 2}, {normalize, 0}, {replayGainAlbumScope, 1}},
             nullptr,
             {}},
        };
        for (const Case& c : cases) {
            // init() runs once for this whole method, so each case gets its own manager and starts
            // from the defaults.
            theUISettings.settingsManager = tvSettingsManager();
            for (const auto& [id, value] : c.stored)
                setSetting(id, value);
            // The expectation covers the whole table, not just the variables of the case, so a
            // page that writes a variable of another page fails too. For "flac odd", 12 and 7 go
            // in, and the values in shown replace them with 8 and 1.
            Values expected = allSettings();
            for (const auto& [id, value] : c.shown)
                expected[id] = value;

            openOn(c.page);
            pressOK();
            QVERIFY2(allSettings() == expected, c.name);
            if (!c.change)
                continue;

            // The same edits are made twice on new sheets, first with Cancel and then with OK. The
            // first run shows that the edits by themselves store nothing, as expected still holds
            // the values from before.
            CSettingsSheet& changing = openOn(c.page);
            c.change(*changing.GetPage(c.page));
            pressCancel();
            QVERIFY2(allSettings() == expected, c.name);

            c.change(*openOn(c.page).GetPage(c.page));
            pressOK();
            for (const auto& [id, value] : c.changed)
                expected[id] = value;
            QVERIFY2(allSettings() == expected, c.name);
            // Reopened, the page shows what it stored.
            openOn(c.page);
            // An untouched OK writes back what the page has loaded, so an unchanged table proves
            // that the stored values were read into the right controls.
            pressOK();
            QVERIFY2(allSettings() == expected, c.name);
        }
    }

    // The existing-output list and the described overwrite switch show one choice; the
    // naming choices are stored on OK and shown again when the sheet reopens.
    void generalStoresTheNamingChoices() {
        CSettingsSheet& s = openOn(pageGeneral);
        CPageGeneral& p = s.general;
        auto* existing = p.item<QComboBox>(1043);
        QCOMPARE(existing->count(), 4);
        // The entries of the list stand in the order of the ExistingOutput values, so an index can
        // be compared with them directly.
        QCOMPARE(existing->currentIndex(), int(ExistingOutput::overwrite));
        QCOMPARE(p.item<QLabel>(1041)->text(), QString("Preview: select a file in the list first"));
        QVERIFY(!edit(p, 1045)->isEnabled());
        QCOMPARE(edit(p, 1045)->text(), QString(SideFiles::defaultPatterns));

        // Unticking the overwrite box selects "skip" in the list and ticking it selects
        // "overwrite". The list has two more choices, for which the box can only be unticked.
        clickBox(checkBox(p, 1021));
        QCOMPARE(existing->currentIndex(), int(ExistingOutput::skip));
        clickBox(checkBox(p, 1021));
        QCOMPARE(existing->currentIndex(), int(ExistingOutput::overwrite));
        existing->setCurrentIndex(ExistingOutput::newer);
        // setCurrentIndex() does not emit activated(), the signal Qt sends when a user picks an
        // entry, so it is sent by hand to make the overwrite box follow.
        emit existing->activated(ExistingOutput::newer);
        QVERIFY(!checkBox(p, 1021)->isChecked());

        edit(p, 1040)->setText("<artist>/<album>/<track> <title>");
        clickBox(checkBox(p, 1042));
        clickBox(checkBox(p, 1044));
        QVERIFY(edit(p, 1045)->isEnabled());
        edit(p, 1045)->setText("*.jpg");
        clickBox(checkBox(p, 1046));
        QVERIFY(!checkBox(p, 1047)->isChecked());
        clickBox(checkBox(p, 1047));
        pressOK();
        QCOMPARE(theUISettings.namePattern, std::string("<artist>/<album>/<track> <title>"));
        QCOMPARE(theUISettings.sideFilePatterns, std::string("*.jpg"));
        // Any rule other than overwriting leaves the plain switch off; existingOutput holds which
        // rule it is.
        QVERIFY(!theUISettings.overwriteExisting);
        QCOMPARE(setting(SettingsID::existingOutput), int(ExistingOutput::newer));
        QCOMPARE(setting(SettingsID::mirrorSourceTree), 1);
        QCOMPARE(setting(SettingsID::copySideFiles), 1);
        QCOMPARE(setting(SettingsID::trashSource), 1);
        QCOMPARE(setting(SettingsID::removePartialFiles), 1);

        CSettingsSheet& again = openOn(pageGeneral);
        QCOMPARE(edit(again.general, 1040)->text(), QString("<artist>/<album>/<track> <title>"));
        QCOMPARE(again.general.item<QComboBox>(1043)->currentIndex(), int(ExistingOutput::newer));
        QVERIFY(checkBox(again.general, 1042)->isChecked());
        QVERIFY(checkBox(again.general, 1046)->isChecked());
        QVERIFY(checkBox(again.general, 1047)->isChecked());
        // Back to the plain switch: the rule returns to its described value.
        clickBox(checkBox(again.general, 1021));
        pressOK();
        QVERIFY(theUISettings.overwriteExisting);
        QCOMPARE(setting(SettingsID::existingOutput), int(ExistingOutput::overwrite));
    }

    // The preview follows the pattern as it is typed, from the selected file's tags, and the
    // next conversion writes exactly the previewed path.
    void namePreviewShowsWhatTheConversionWrites() {
        const QString in = scratch.filePath("preview/Take 3.flac");
        const QString out = scratch.filePath("named-out");
        QDir().mkpath(scratch.filePath("preview"));
        // The tags hold characters that a path cannot keep as they are. The slash in the title
        // must not make a folder, while the slashes in the pattern must.
        QVERIFY(QProcess::execute("sox", {"-n", "--comment", "ARTIST=Nina Ørsted", "--add-comment",
                                          "ALBUM=Quiet: Rooms", "--add-comment", "TITLE=Left/Right",
                                          "--add-comment", "TRACKNUMBER=3", "-r", "44100", "-c",
                                          "2", in, "synth", "0.5", "sine", "440"}) == 0);
        CMainDlg window;
        int wave = -1;
        tvModuleManager* manager = theUISettings.moduleManager;
        // The position of an encoder in the list is not fixed, so it is looked up by its
        // identifier. Without a manager the loop does not run, wave stays -1 and the check below
        // fails instead of using a wrong index.
        for (int i = 0; manager && i < manager->getOutputModuleCount(); ++i)
            if (manager->getOutputModuleID(i) == moduleWaveOutput)
                wave = i;
        QVERIFY(wave >= 0);
        // Set before the sheet opens, because the preview ends in the extension of the selected
        // encoder.
        theUISettings.outputModuleIndex = wave;
        theUISettings.outputPath = QFile::encodeName(out).toStdString();
        window.AddFile(in);

        QStringList previews;
        // OnSettings() runs the sheet modally and returns after it is closed, so the clicks are
        // prepared here. The preview is read once before and once after the pattern is typed, with
        // the sheet still open.
        WhenModal<CSettingsSheet> choose([&](CSettingsSheet* shown) {
            auto* preview = shown->general.item<QLabel>(1041);
            previews << preview->toolTip();
            shown->general.item<QLineEdit>(1040)->setText("<artist>/<album>/<track> <title>");
            previews << preview->toolTip();
            QTest::mouseClick(shown->okButton(), Qt::LeftButton);
        });
        window.OnSettings();
        QCOMPARE(choose.runs, 1);
        // The track number 3 becomes 03, and the colon and the slash that come from the tags
        // become underscores. The slashes of the pattern remain as folder separators.
        const QString named = "Nina Ørsted/Quiet_ Rooms/03 Left_Right.wav";
        QCOMPARE(previews, (QStringList{"Preview: Take 3.wav", "Preview: " + named}));

        QWidget owner; // takes the end-of-batch event without opening a folder
        theUISettings.inputFiles = {QFile::encodeName(in).toStdString()};
        IsPlaySound = 0;
        CDlgConvert dialog(&owner);
        dialog.show();
        // Runs the event loop while it waits, which the dialog needs to go on, and gives up after
        // 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isFinished(), 30000);
        // A plain WAV header takes 44 bytes, so a larger file holds sound as well.
        QVERIFY(QFileInfo(out + "/" + named).size() > 44);
        // The artist folder has to be the only entry in the output folder, so no second copy under
        // the source's name, such as "Take 3.wav", may appear beside it.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"Nina Ørsted"});
    }

    // The main window's Settings command runs the sheet modally; a bit rate chosen there
    // is the bit rate of the next MP3 the converter writes.
    void mp3BitrateFromTheSheetReachesTheEncoder() {
        const QString in = scratch.filePath("tone.wav");
        const QString out = scratch.filePath("mp3-out");
        QDir().mkpath(out);
        QVERIFY(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth",
                                          "1", "sine", "440", "vol", "0.5"}) == 0);
        CMainDlg window;
        int lame = -1;
        tvModuleManager* manager = theUISettings.moduleManager;
        for (int i = 0; manager && i < manager->getOutputModuleCount(); ++i)
            if (manager->getOutputModuleID(i) == moduleLameOutput)
                lame = i;
        QVERIFY2(lame >= 0, "the MP3 encoder is not available in this build");

        WhenModal<CSettingsSheet> choose([](CSettingsSheet* shown) {
            QVERIFY(shown->isModal());
            // A page below another item is found by its path, with :: between the two captions.
            shown->pageTree()->setCurrentItem(shown->FindItem("Output formats::MP3"));
            clickBox(shown->mp3.item<QRadioButton>(2018));
            // 256 is typed and then raised by one step, so 320 can reach the encoder only if the
            // text and the spin buttons work on the same value.
            shown->mp3.item<QLineEdit>(2046)->setText("256");
            QTest::mouseClick(shown->mp3.item<tvFixedValueSpinButtonCtrl>(2047)->upButton(),
                              Qt::LeftButton);
            // Turns on the constant bit rate, so that the rate of the finished file is exactly the
            // chosen one and can be compared as a fixed number.
            clickBox(shown->mp3.item<QCheckBox>(2020));
            QTest::mouseClick(shown->okButton(), Qt::LeftButton);
        });
        window.OnSettings();
        QCOMPARE(choose.runs, 1);
        QCOMPARE(setting(SettingsID::lameBitrate), 320);
        QCOMPARE(setting(SettingsID::lameCBR), 1);

        QWidget owner; // takes the end-of-batch event without opening a folder
        theUISettings.inputFiles = {QFile::encodeName(in).toStdString()};
        theUISettings.outputPath = QFile::encodeName(out).toStdString();
        theUISettings.outputModuleIndex = lame;
        IsPlaySound = 0;
        CDlgConvert dialog(&owner);
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isFinished(), 30000);

        QProcess probe;
        probe.start("ffprobe",
                    {"-v", "error", "-select_streams", "a:0", "-show_entries",
                     "stream=codec_name,bit_rate", "-of", "default=nw=1", out + "/tone.mp3"});
        QVERIFY(probe.waitForFinished(10000));
        const QString report = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(report.contains("codec_name=mp3"), qPrintable(report));
        // ffprobe reports bits per second, so 320 kbps reads 320000. The default of 192 would read
        // differently, which shows that the value came from the sheet.
        QVERIFY2(report.contains("bit_rate=320000"), qPrintable(report));
    }

    // Not a check: with VORNIC_SCREENSHOT_SETTINGS=prefix under a real display it saves a
    // picture of every page, prefix-general.png, prefix-mp3.png and so on.
    void screenshot() {
        const QString prefix = qEnvironmentVariable("VORNIC_SCREENSHOT_SETTINGS");
        if (prefix.isEmpty())
            QSKIP("set VORNIC_SCREENSHOT_SETTINGS to take screenshots");
        theUISettings.outputPath = "/home/user/Music/Vornic Audio Converter/output/";
        theUISettings.cdRipFolder = "/home/user/Music/Vornic Audio Converter/output/cdrip/";
        SoundPath = "/opt/vornic-audio-converter/Sound/default.wav";
        const QString song = scratch.filePath("Track 1.flac");
        QVERIFY(QProcess::execute("sox", {"-n", "--comment", "ARTIST=Nina Ørsted", "--add-comment",
                                          "ALBUM=Quiet Rooms", "--add-comment", "TITLE=Morning",
                                          "--add-comment", "TRACKNUMBER=1", song, "synth", "0.1",
                                          "sine", "440"}) == 0);
        theUISettings.namePattern = "<albumartist>/<album>/<track> <title>";
        // Enables the field with the side file patterns, so that the picture shows it in use.
        setSetting(SettingsID::copySideFiles, 1);
        CMainDlg window; // the module manager names the extension: MP3's
        theUISettings.outputModuleIndex = 0;
        CSettingsSheet& s = openOn(pageGeneral, song);
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        // Indexed by the page numbers, so the names have to stay in the order of the enum above.
        const char* const names[] = {"general", "ripcd", "aac",  "mp3",  "ogg", "wav",
                                     "wma",     "tags",  "flac", "opus", "m4a", "replaygain"};
        for (int page = pageGeneral; page <= pageReplayGain; ++page) {
            s.SetActivePage(page);
            // Gives the page time to be laid out and painted before it is grabbed.
            QTest::qWait(200);
            QVERIFY(s.grab().save(prefix + "-" + names[page] + ".png"));
        }
    }
};

int runSettingsSheetTests(int argc, char** argv) {
    // The object lives for this call alone, so its temporary directory is removed before the
    // result is returned.
    SettingsSheetTest test;
    return runTestObject(test, argc, argv);
}

#include "SettingsSheetTest.moc"
