// Draws the collection run's window as it must look when a run of COUNT URLs
// has ended, for tests/e2e/collect_e2e.sh, which compares it with what
// Vantelo painted on the same X server:
//
//   vtl_navi_end_probe COUNT PNG
//
// The window is made from the run's own template and font, shown on the
// display of $DISPLAY, drawn into PNG, and the rectangles (in the window's
// pixels) of the texts the end shows are printed, one a line:
//   position X Y WIDTH HEIGHT
//   status X Y WIDTH HEIGHT
// Exit status 0 when the picture was written.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DlgURLNavi.h"
#include "platform/gui/dialog.h"
#include "platform/gui/window.h"

namespace {

class EndProbe : public plat::gui::Dialog {
public:
    EndProbe(int count, std::string png) : plat::gui::Dialog(DlgURLNavi::Template()), count_(count), png_(png) {}

    void OnShowWindow() override {
        // Not the run's own title, so that the test never takes this window
        // for the run's.
        Widget()->setWindowTitle(QStringLiteral("navi end probe"));
        char position[64];
        std::snprintf(position, sizeof position, "URL( %d / %d )", count_, count_);
        SetDlgItemText(DlgURLNavi::IDC_NAVI_POSITION, position);
        SetDlgItemText(DlgURLNavi::IDC_NAVI_STATUS, "処理は終了しました。");
        SetDlgItemText(IDCANCEL, "終了");
        QTimer::singleShot(0, Widget(), [this] { Draw(); });
    }

private:
    void Draw() {
        const QImage image = Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ok_ = image.save(QString::fromLocal8Bit(png_.c_str()), "PNG");
        Print("position", DlgURLNavi::IDC_NAVI_POSITION);
        Print("status", DlgURLNavi::IDC_NAVI_STATUS);
        EndDialog(ok_ ? 0 : 1);
    }
    void Print(const char* name, int id) {
        const QWidget* item = GetDlgItem(id);
        const QRect r(item->mapTo(Widget(), QPoint(0, 0)), item->size());
        std::printf("%s %d %d %d %d\n", name, r.x(), r.y(), r.width(), r.height());
    }

    int count_;
    std::string png_;
    bool ok_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: vtl_navi_end_probe COUNT PNG\n");
        return 2;
    }
    QApplication app(argc, argv);
    plat::gui::InitializeGui();
    EndProbe probe(std::atoi(argv[1]), argv[2]);
    return probe.DoModal() == 0 ? 0 : 1;
}
