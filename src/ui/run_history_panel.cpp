/*
 * Shows one task's recorded runs as a chart, a one-line summary and a list. The constructor stacks
 * the three widgets vertically and gives the list the spare height. load() reads the whole history
 * file, picks the task by its key and passes that task's runs to setRuns(). setRuns() feeds the
 * chart and rebuilds every list row, newest first. A row gets the failed tint when its run failed,
 * or the trend tint when runTrend marks it unusual, and the counts of both go into the summary.
 */
#include "ui/run_history_panel.h"

#include <QBrush>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/scheduler/run_history_text.h"
#include "core/scheduler/run_progress.h"
#include "core/scheduler/schedule.h"
#include "ui/icons.h"
#include "ui/run_chart.h"
#include "ui/task_list_model.h"

namespace keelvault::ui {

namespace {

// Converts the bytes of s as UTF-8 and passes the explicit length, so the whole string is used
// even if it holds a zero byte.
QString qtext(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Row backgrounds for failed runs and for runs with a trend. A failed run always gets the first,
// because setRuns checks failure before trend.
const QColor kFailedRowColour(0xfb, 0xdd, 0xdd);
const QColor kTrendRowColour(0xff, 0xf0, 0xc8);

}  // namespace

RunHistoryPanel::RunHistoryPanel(const CSystemOptions& options, QWidget* parent) : QWidget(parent), options_(options) {
    setObjectName(QStringLiteral("RunHistoryPanel"));
    chart_ = new RunChart(options_, this);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("RunSummary"));

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("RunList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAllColumnsShowFocus(true);
    // The labels must stay in the order of the Column enum, because rows are filled by those enum
    // values.
    list_->setHeaderLabels({tr("Start"), tr("Result"), tr("Duration"), tr("Size"), tr("Files"), tr("Note")});
    for (int c : {DurationColumn, SizeColumn, FilesColumn}) {
        list_->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Five widths, one for each column before NoteColumn. The Note column takes the remaining
    // width as the stretched last section.
    const int widths[] = {170, 140, 70, 80, 50};
    for (int c = 0; c < NoteColumn; ++c) list_->setColumnWidth(c, widths[c]);
    list_->header()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chart_);
    layout->addWidget(summary_);
    layout->addWidget(list_, 1);
}

void RunHistoryPanel::load(const std::filesystem::path& history, const std::string& key) {
    RunHistory all;
    loadRunHistory(history, all);  // damaged or missing: nothing to show
    // A key missing from the file gives an empty TaskRuns, so the panel shows "No runs recorded
    // yet." rather than stale rows.
    const auto found = all.find(key);
    setRuns(found == all.end() ? TaskRuns{} : found->second);
}

void RunHistoryPanel::setRuns(const TaskRuns& task) {
    chart_->setRuns(task.runs);
    list_->clear();
    int failed = 0, unusual = 0;
    // Counts down so the newest run becomes the first row. The i-- > 0 test stops after index 0
    // without the unsigned index wrapping; for example, 3 runs give i = 2, 1, 0.
    for (size_t i = task.runs.size(); i-- > 0;) {
        const RunRecord& run = task.runs[i];
        // The trend is judged from the run's place among all the task's runs, so the whole vector
        // is passed with the index.
        const int trend = runTrend(task.runs, i);
        auto* item = new QTreeWidgetItem(list_);
        item->setText(StartColumn,
                      qtext(formatTaskTime(run.started, options_.date_format, options_.time_format, true)));
        QString result = qtext(runResultText(run));
        if (run.kind == kRunKindVerify) result = tr("Verify: ") + result;
        item->setText(ResultColumn, result);
        item->setIcon(ResultColumn, runResultIcon(run));
        item->setText(DurationColumn, qtext(durationText(run.seconds)));
        item->setText(SizeColumn, qtext(byteSizeText(run.bytes)));
        item->setText(FilesColumn, QString::number(run.files));
        for (int c : {DurationColumn, SizeColumn, FilesColumn})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        QStringList paths;
        for (const std::string& path : run.paths) paths << qtext(path);
        // When fewer paths were kept than files were counted, a final "..." line marks the tooltip
        // as partial; for example, 120 files with 50 stored paths.
        if (run.files > static_cast<int64_t>(run.paths.size())) paths << tr("...");
        item->setToolTip(FilesColumn, paths.join(QLatin1Char('\n')));
        // Failure is checked first, so a failed run shows its first error and is never counted as
        // unusual, even when it has a trend.
        if (run.result == kRunFailed) {
            ++failed;
            item->setText(NoteColumn, qtext(run.first_error));
            item->setToolTip(NoteColumn, qtext(run.first_error));
            for (int c = 0; c < ColumnCount; ++c) item->setBackground(c, kFailedRowColour);
        } else if (trend != kTrendNone) {
            ++unusual;
            item->setText(NoteColumn, qtext(runTrendText(trend)));
            item->setIcon(NoteColumn, uiIcon(QStringLiteral("log_warning")));
            for (int c = 0; c < ColumnCount; ++c) item->setBackground(c, kTrendRowColour);
        }
    }
    // Sized after all rows are filled, so the widest formatted start time fits.
    list_->resizeColumnToContents(StartColumn);
    if (task.runs.empty()) {
        summary_->setText(tr("No runs recorded yet."));
    } else {
        const int count = static_cast<int>(task.runs.size());
        // For example, 5 runs with 1 failed and 2 unusual give "5 runs recorded, 1 failed, 2
        // unusual."
        QString text = count == 1 ? tr("1 run recorded") : tr("%1 runs recorded").arg(count);
        if (failed > 0) text += tr(", %1 failed").arg(failed);
        if (unusual > 0) text += tr(", %1 unusual").arg(unusual);
        summary_->setText(text + QLatin1Char('.'));
    }
}

}  // namespace keelvault::ui
