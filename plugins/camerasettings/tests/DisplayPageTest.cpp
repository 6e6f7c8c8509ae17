// The display page over the simulated cameras: what the boxes show of the acquisition
// controller and what they hand it.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>

#include "DisplayFramerateGroupBox.h"
#include "DisplayPage.h"
#include "OutputPixelFormatUseCase.h"
#include "SimCameraFixture.h"
#include "liblumeyard/AcquisitionController.h"
#include "simulation/sim_control.h"

namespace {

// Binds one page to the fixture's proxy before a camera is selected, so each test decides when the
// selection happens. Most tests open a simulated camera, select its key through the proxy and then
// compare the boxes with the acquisition controller of that key, in both directions: what the
// controller holds must show, and what is picked must arrive there.
class DisplayPageTest : public SimCameraFixture {
protected:
    // The base step has to run first, since it initialises the SDK and resets the simulated
    // cameras. The page then gets a proxy that has no camera selected yet.
    void SetUp() override
    {
        SimCameraFixture::SetUp();
        page.setCamera(&proxy);
    }

    // Looks a widget up by type and object name. A missing one is reported by name but null is
    // still returned, because the fatal ASSERT forms compile only in functions returning void.
    template <class T>
    T* child(const char* name)
    {
        auto* widget = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QComboBox* formats() { return child<QComboBox>("comboBoxOutputPixelFormats"); }
    QComboBox* rates() { return child<QComboBox>("comboBoxDisplayFramerate"); }
    QComboBox* rotation() { return child<QComboBox>("comboBoxOutputRotate"); }
    QCheckBox* mirrorLeftRight() { return child<QCheckBox>("checkBoxOutputMirrorLeftRight"); }

    QStringList itemTexts(QComboBox* combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        return texts;
    }

    // The page is destroyed before the cameras are taken away.
    DisplayPage page;
};

}  // namespace

TEST_F(DisplayPageTest, ControllerWidgetsAreDisabledUntilACameraIsSelected)
{
    EXPECT_FALSE(formats()->isEnabled());
    EXPECT_FALSE(rates()->isEnabled());
    // Opening alone leaves the proxy without a selection; the boxes are expected to wake up
    // through selectCamera below.
    const QString key = open(kColourCamera);
    ASSERT_FALSE(key.isEmpty());
    proxy.selectCamera(key);
    EXPECT_TRUE(formats()->isEnabled());
    EXPECT_TRUE(rates()->isEnabled());
    EXPECT_TRUE(rotation()->isEnabled());
    EXPECT_EQ(rates()->currentText(), "30 fps");
}

TEST_F(DisplayPageTest, OffersTheControllersFormatsAsTextAndData)
{
    const QString key = open(kColourCamera);
    ASSERT_FALSE(key.isEmpty());
    proxy.selectCamera(key);
    const QStringList offered = controllerOf(key)->outputPixelFormats();
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(itemTexts(formats()), offered);
    for (int i = 0; i < formats()->count(); ++i) {
        EXPECT_EQ(formats()->itemData(i).toString(), offered.at(i));
    }
    EXPECT_EQ(formats()->currentData().toString(), controllerOf(key)->outputPixelFormat());

    // Searches by data, the controller's own name, since the text of an item may differ from it.
    // Setting the index from code emits currentIndexChanged but not activated, so the write must
    // hang on the change of the item and not on a user's click.
    const int mono = formats()->findData(QStringLiteral("Mono8"));
    ASSERT_GE(mono, 0);
    formats()->setCurrentIndex(mono);
    EXPECT_EQ(controllerOf(key)->outputPixelFormat(), "Mono8");
}

TEST_F(DisplayPageTest, ACameraWithoutFormatsShowsNotSupportedAndPickingItChangesNothing)
{
    const QString key = open(kColourCamera, SIM_VARIANT_NO_DATA_STREAM);
    ASSERT_FALSE(key.isEmpty());
    proxy.selectCamera(key);
    ASSERT_EQ(formats()->count(), 1);
    EXPECT_EQ(formats()->itemText(0), "[Not supported]");
    // The placeholder carries no data, which is what tells it apart from a real format name.
    EXPECT_FALSE(formats()->itemData(0).isValid());
    EXPECT_TRUE(formats()->isEnabled());
    // The single item is already current, and setting the same index again would emit nothing.
    // Going through -1 makes the next line a real change.
    formats()->setCurrentIndex(-1);
    formats()->setCurrentIndex(0);
    EXPECT_EQ(controllerOf(key)->outputPixelFormat(), QString());
}

TEST_F(DisplayPageTest, MirroredBayerItemsShowThePatternButKeepTheControllersName)
{
    const QString key = open(kColourCamera);
    ASSERT_FALSE(key.isEmpty());
    proxy.selectCamera(key);
    auto* controller = controllerOf(key);
    // The expected label below holds for this starting pattern only, so the premise is checked
    // first.
    ASSERT_TRUE(controller->inputPixelFormat().startsWith("BayerRG")) << controller->inputPixelFormat().toStdString();
    const int bayer = formats()->findData(QStringLiteral("BayerRG8"));
    ASSERT_GE(bayer, 0);

    // Mirroring left to right swaps the columns of the pattern: a first row of R G reads G R, so
    // BayerRG8 is shown as BayerGR8. The item's data must stay BayerRG8, the name the controller
    // knows.
    mirrorLeftRight()->setChecked(true);
    EXPECT_TRUE(controller->isMirrorLeftRight());
    EXPECT_EQ(formats()->itemText(bayer), "BayerGR8");
    EXPECT_EQ(formats()->itemData(bayer).toString(), "BayerRG8");

    // Picking the item must hand over its data; sending the visible text would set BayerGR8
    // instead.
    formats()->setCurrentIndex(bayer);
    EXPECT_EQ(controller->outputPixelFormat(), "BayerRG8");

    // The controller names its own format; the relabelled item is found by that name.
    controller->setOutputPixelFormat(QStringLiteral("RGB8"));
    EXPECT_EQ(formats()->currentData().toString(), "RGB8");
    controller->setOutputPixelFormat(QStringLiteral("BayerRG8"));
    EXPECT_EQ(formats()->currentIndex(), bayer);
    EXPECT_EQ(formats()->currentText(), "BayerGR8");
}

TEST_F(DisplayPageTest, RotationItemsStandForQuarterTurns)
{
    const QString key = open(kColourCamera);
    ASSERT_FALSE(key.isEmpty());
    auto* controller = controllerOf(key);
    // Set before the selection, so the page has to take the angle over from the controller. The
    // check after it shows that filling the box did not write another angle back.
    controller->setRotationAngle(270);
    proxy.selectCamera(key);
    EXPECT_EQ(rotation()->currentText(), "90° Clockwise");
    EXPECT_EQ(controller->rotationAngle(), 270);

    // Angles count counterclockwise, so a quarter turn clockwise is 270. The order matters: each
    // entry differs from the angle before it, starting from 270, so each pick is a real change.
    const struct {
        const char* text;
        int degrees;
    } items[] = {{"90° Counterclockwise", 90}, {"180°", 180}, {"No rotation", 0}, {"90° Clockwise", 270}};
    for (const auto& item : items) {
        // The degree sign takes two bytes in UTF-8; fromLatin1 would turn it into two characters
        // and no item would match.
        rotation()->setCurrentText(QString::fromUtf8(item.text));
        EXPECT_EQ(controller->rotationAngle(), item.degrees) << item.text;
    }
}

TEST_F(DisplayPageTest, ChoosingARateSetsItAndATextWithoutARateIsIgnored)
{
    const QString key = open(kColourCamera);
    ASSERT_FALSE(key.isEmpty());
    proxy.selectCamera(key);
    auto* controller = controllerOf(key);
    rates()->setCurrentText(QStringLiteral("50 fps"));
    EXPECT_EQ(controller->displayFrameRate(), 50);

    // As a translation could leave the items.
    for (const QString& text : {QStringLiteral("0 fps"), QStringLiteral("-5 fps"), QStringLiteral("fünfzehn fps"),
                                QStringLiteral("15 Bilder/s")}) {
        // Renames the current item in place, so the text changes while the index stays. The 50 set
        // above must survive all four: zero and a negative number are no usable rates, a word is
        // no number, and the last text lacks "fps".
        rates()->setItemText(rates()->currentIndex(), text);
        EXPECT_EQ(controller->displayFrameRate(), 50) << text.toStdString();
    }
}

// The parser only reports what it reads: 0 when the number or the "fps" is absent, but also -5 for
// "-5 fps". Refusing rates that are not positive is therefore left to the code that uses the
// result.
TEST(DisplayFramerateText, RateIsTheNumberBeforeFps)
{
    const struct {
        const char* text;
        int rate;
    } cases[] = {{"15 fps", 15}, {"50 fps", 50}, {"0 fps", 0}, {"-5 fps", -5}, {"fps", 0}, {"25", 0}, {"x fps", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayFramerateGroupBox::rateOf(QString::fromLatin1(c.text)), c.rate) << c.text;
    }
}

// Traced by row: a format in use that is offered is kept. With none in use, BGR8 and BayerRG8 are
// passed over and RGB8 is taken before RGB10. "Invalid" is not offered and no RGB format is there,
// so the first mono, Mono8, wins. Bayer and BGR8 alone, or an empty list, give an empty name.
TEST(OutputPixelFormatChoice, AFormatInUseWinsElseTheFirstColourElseTheFirstMono)
{
    const struct {
        const char* inUse;
        QStringList offered;
        const char* shown;
    } cases[] = {
        {"BayerRG8", {"BGR8", "BayerRG8", "Mono8", "RGB8"}, "BayerRG8"},
        {"", {"BGR8", "BayerRG8", "Mono8", "RGB8", "RGB10"}, "RGB8"},
        {"Invalid", {"BayerRG8", "Mono8", "Mono10"}, "Mono8"},
        {"", {"BayerRG8", "BGR8"}, ""},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputPixelFormatUseCase::formatToShow(QString::fromLatin1(c.inUse), c.offered), c.shown) << c.inUse;
    }
}

TEST_F(DisplayPageTest, ALanguageChangeWithoutACameraWritesNothing)
{
    const QString colour = open(kColourCamera);
    const QString mono = open(kMonoCamera);
    ASSERT_FALSE(colour.isEmpty());
    ASSERT_FALSE(mono.isEmpty());
    proxy.selectCamera(colour);
    auto* other = controllerOf(mono);
    // The second camera stays open with values unlike those the boxes will show, so a stray write
    // to it would be noticed.
    other->setDisplayFrameRate(15);
    other->setRotationAngle(180);

    manager->requestAsyncRemoval(colour);
    // Removal runs in the background; both the proxy's selection and the manager's entry must be
    // gone before the page counts as having no camera.
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.key().isEmpty() && !manager->hasCamera(colour); }, 10000));
    EXPECT_FALSE(rates()->isEnabled());
    EXPECT_FALSE(rotation()->isEnabled());
    EXPECT_FALSE(mirrorLeftRight()->isEnabled());

    QEvent languageChange(QEvent::LanguageChange);
    // findChildren descends through all levels, and sendEvent delivers at once, so the checks can
    // follow without waiting.
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        QCoreApplication::sendEvent(widget, &languageChange);
    }
    // The box shows 30 fps after the texts are set again, while the remaining camera must keep its
    // 15.
    EXPECT_EQ(rates()->currentText(), "30 fps");
    EXPECT_EQ(other->displayFrameRate(), 15);
    EXPECT_EQ(other->rotationAngle(), 180);
    EXPECT_FALSE(other->isMirrorLeftRight());
}

TEST_F(DisplayPageTest, GammaLabelsShowZeroUntilTheHostFeatureIsAnnounced)
{
    auto* minimum = child<QLabel>("labelGammaValueMin");
    auto* maximum = child<QLabel>("labelGammaValueMax");
    EXPECT_EQ(minimum->text(), "0");
    EXPECT_EQ(maximum->text(), "0");
    const QString key = open(kColourCamera);
    ASSERT_FALSE(key.isEmpty());
    // No wait follows, so the gamma range must already be on the labels when selectCamera returns.
    proxy.selectCamera(key);
    EXPECT_EQ(child<QLabel>("labelGammaValue")->text(), "Gamma Value");
    EXPECT_NE(maximum->text(), "0");
}
