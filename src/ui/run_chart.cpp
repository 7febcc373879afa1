/*
 * Draws a task's recent runs, one slot per run. A bar shows each run's duration, coloured by its
 * result, and a line with dots shows its size in bytes. Frames and larger dots mark unusual runs.
 * setRuns keeps only task runs and computes each run's trend over that whole history before
 * trimming to the newest kShownRuns. runs_ and trends_ therefore always have the same length.
 * paintEvent and the tooltip in event() share the geometry of plotRect and slotRect.
 */
#include "ui/run_chart.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

#include "core/scheduler/run_history_text.h"
#include "core/scheduler/run_progress.h"
#include "core/scheduler/schedule.h"

namespace keelvault::ui {

namespace {

const QColor kDurationColour(0x4a, 0x86, 0xc8);
const QColor kFailedColour(0xd0, 0x3a, 0x2c);
const QColor kCanceledColour(0xa8, 0xa8, 0xa8);
const QColor kSizeColour(0x2e, 0x8b, 0x3a);
const QColor kTrendColour(0xf0, 0xa0, 0x10);

QString qtext(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A scale's top: the largest value with some room above it.
double scaleTop(double largest) {
    // For example, a largest value of 100 gives a top of 115. A largest value of zero gives 1,
    // which keeps the divisions in paintEvent off zero.
    return largest > 0 ? largest * 1.15 : 1;
}

}  // namespace

RunChart::RunChart(const CSystemOptions& options, QWidget* parent) : QWidget(parent), options_(options) {
    setObjectName(QStringLiteral("RunChart"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RunChart::setRuns(const std::vector<RunRecord>& runs) {
    std::vector<RunRecord> own;
    for (const RunRecord& run : runs) {
        if (run.kind == kRunKindTask) own.push_back(run);
    }
    trends_.clear();
    // Trends are computed over the full list, so even the oldest shown run is compared with the
    // runs before it.
    for (size_t i = 0; i < own.size(); ++i) trends_.push_back(runTrend(own, i));
    // With N task runs and N greater than kShownRuns, both vectors drop their first N - kShownRuns
    // entries; otherwise nothing is dropped.
    const size_t first = own.size() > kShownRuns ? own.size() - kShownRuns : 0;
    runs_.assign(own.begin() + static_cast<std::ptrdiff_t>(first), own.end());
    trends_.erase(trends_.begin(), trends_.begin() + static_cast<std::ptrdiff_t>(first));
    update();
}

QSize RunChart::sizeHint() const {
    return {520, 150};
}

QSize RunChart::minimumSizeHint() const {
    return {240, 120};
}

QRect RunChart::plotRect() const {
    const int text = fontMetrics().height();
    // Room for the scale texts at the top and the legend below.
    return rect().adjusted(8, text + 8, -8, -(text + 10));
}

QRectF RunChart::slotRect(int index) const {
    const QRect plot = plotRect();
    // The newest run stands at the right edge, as on a timeline; a few runs
    // keep a slot of the width many would have.
    const int slot_count = std::max(kMinimumSlots, static_cast<int>(runs_.size()));
    const double width = static_cast<double>(plot.width()) / slot_count;
    const int offset = slot_count - static_cast<int>(runs_.size());
    return QRectF(plot.left() + (offset + index) * width, plot.top(), width, plot.height());
}

// Returns the index of the run whose slot contains the point, or -1 for an empty slot or a point
// outside the plot.
int RunChart::runAt(const QPoint& point) const {
    for (int i = 0; i < static_cast<int>(runs_.size()); ++i) {
        if (slotRect(i).contains(point)) return i;
    }
    return -1;
}

void RunChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().base());
    const QRect plot = plotRect();
    painter.setPen(palette().mid().color());
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    const int line = fontMetrics().height();
    if (runs_.empty()) {
        painter.setPen(palette().placeholderText().color());
        painter.drawText(plot, Qt::AlignCenter, tr("No runs recorded yet."));
        return;
    }

    double longest = 0, largest = 0;
    for (const RunRecord& run : runs_) {
        longest = std::max(longest, run.seconds);
        largest = std::max(largest, static_cast<double>(run.bytes));
    }
    // Both scales come from the shown runs only, so a long run that was trimmed away no longer
    // sets the top.
    const double time_top = scaleTop(longest);
    const double size_top = scaleTop(largest);
    painter.setPen(QPen(palette().midlight().color(), 1, Qt::DotLine));
    for (int quarter = 1; quarter < 4; ++quarter) {
        // Dotted guide lines at one quarter, one half and three quarters of the plot's height.
        const int y = plot.top() + plot.height() * quarter / 4;
        painter.drawLine(plot.left() + 1, y, plot.right() - 1, y);
    }

    // Durations as bars.
    for (int i = 0; i < static_cast<int>(runs_.size()); ++i) {
        const RunRecord& run = runs_[static_cast<size_t>(i)];
        const QRectF slot = slotRect(i);
        // For example, 50 s against a longest run of 100 s (top 115) gives a bar about 43% of the
        // plot's height. The minimum height of 1 px keeps zero-length runs visible.
        const double height = plot.height() * run.seconds / time_top;
        // The bar takes 60% of the slot, capped at 22 px.
        const double bar_width = std::min(slot.width() * 0.6, 22.0);
        QRectF bar(slot.center().x() - bar_width / 2, plot.bottom() - height, bar_width, std::max(height, 1.0));
        QColor colour = run.result == kRunFailed     ? kFailedColour
                        : run.result == kRunCanceled ? kCanceledColour
                                                     : kDurationColour;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRect(bar);
        // Any trend at all frames the whole slot in the trend colour.
        if (trends_[static_cast<size_t>(i)] != kTrendNone) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(kTrendColour, 2.5));
            const double mark_width = std::min(slot.width() - 3, 34.0);
            painter.drawRect(
                QRectF(slot.center().x() - mark_width / 2, slot.top() + 1.5, mark_width, slot.height() - 3));
        }
    }

    // Sizes as a line with a dot for each run.
    QPainterPath sizes;
    std::vector<QPointF> points;
    for (int i = 0; i < static_cast<int>(runs_.size()); ++i) {
        const RunRecord& run = runs_[static_cast<size_t>(i)];
        const QPointF point(slotRect(i).center().x(),
                            plot.bottom() - plot.height() * static_cast<double>(run.bytes) / size_top);
        points.push_back(point);
        if (i == 0) {
            sizes.moveTo(point);
        } else {
            sizes.lineTo(point);
        }
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kSizeColour, 2));
    painter.drawPath(sizes);
    painter.setBrush(kSizeColour);
    for (size_t i = 0; i < points.size(); ++i) {
        // Only the kTrendSmaller bit enlarges the run's dot and rings it in the trend colour.
        const bool marked = trends_[i] & kTrendSmaller;
        painter.setPen(marked ? QPen(kTrendColour, 2) : Qt::NoPen);
        painter.drawEllipse(points[i], marked ? 4.5 : 3.0, marked ? 4.5 : 3.0);
    }

    // The scales' tops above the plot, the legend below it.
    painter.setPen(palette().text().color());
    const QRect top(plot.left(), plot.top() - line - 4, plot.width(), line);
    painter.drawText(top, Qt::AlignLeft | Qt::AlignVCenter, tr("Duration up to ") + qtext(durationText(longest)));
    painter.drawText(top, Qt::AlignRight | Qt::AlignVCenter,
                     tr("Size up to ") + qtext(byteSizeText(static_cast<int64_t>(largest))));
    const QRect legend(plot.left(), plot.bottom() + 5, plot.width(), line);
    int x = legend.left();
    // Draws one legend entry, a 9 px mark followed by its text, then moves x past it by 13 + text
    // width + 14.
    const auto key = [&](const QColor& colour, const QString& text, bool dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const QRectF mark(x, legend.center().y() - 4, 9, 9);
        if (dot) {
            painter.drawEllipse(mark);
        } else {
            painter.drawRect(mark);
        }
        painter.setPen(palette().text().color());
        const int width = fontMetrics().horizontalAdvance(text);
        painter.drawText(QRect(x + 13, legend.top(), width + 2, legend.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
        x += 13 + width + 14;
    };
    key(kDurationColour, tr("Duration"), false);
    key(kSizeColour, tr("Size"), true);
    key(kFailedColour, tr("Failed"), false);
    key(kTrendColour, tr("Unusual"), false);
}

bool RunChart::event(QEvent* event) {
    // Only tooltip events are handled here; every other event goes to QWidget.
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const int index = runAt(help->pos());
    if (index < 0) {
        QToolTip::hideText();
        // Off any run, the tooltip is hidden and the event is consumed but marked ignored.
        event->ignore();
        return true;
    }
    const RunRecord& run = runs_[static_cast<size_t>(index)];
    QString text = qtext(formatTaskTime(run.started, options_.date_format, options_.time_format, true)) +
                   QStringLiteral("\n") + qtext(runResultText(run)) + QStringLiteral(", ") +
                   qtext(durationText(run.seconds)) + QStringLiteral(", ") + qtext(byteSizeText(run.bytes));
    // A trend line is added only when runTrendText returns text for this run's trend.
    const std::string trend = runTrendText(trends_[static_cast<size_t>(index)]);
    if (!trend.empty()) text += QStringLiteral("\n") + qtext(trend);
    QToolTip::showText(help->globalPos(), text, this);
    return true;
}

}  // namespace keelvault::ui
