/*
 * Maps buffer options onto the buffer page and back. A records mode shows its count, store-all
 * shows no count, and any other mode leaves the page off. The check rebuilds options from
 * defaults.
 */
#include "core/editing/buffer_rules.h"

#include "core/editing/number_text.h"

namespace keelvault {

BufferTexts bufferTexts(const CBufferOptions& options) {
    BufferTexts texts;
    if (options.bufferMode() == kBufferRecords) {
        texts.enabled = true;
        texts.choice = BufferChoice::Store;
        texts.count = std::to_string(options.records);
    } else if (options.bufferMode() == kBufferAll) {
        texts.enabled = true;
        texts.choice = BufferChoice::StoreAll;
    }
    return texts;
}

CheckResult<CBufferOptions, BufferField> checkBufferPage(const BufferTexts& texts) {
    CBufferOptions options;  // no buffer, 200 records
    // An unticked page returns the default options and drops any typed count.
    if (!texts.enabled) return options;
    if (texts.choice == BufferChoice::Store) {
        // "500" stores 500 records; "0", "" or "10001" is refused.
        if (!numberTextInRange(texts.count, 1, 10000)) {
            return refuse("Please input a number between 1 and 10000!", BufferField::Count);
        }
        options.mode = kBufferRecords;
        options.records = static_cast<int32_t>(*numberTextValue(texts.count));
    } else if (texts.choice == BufferChoice::StoreAll) {
        options.mode = kBufferAll;
    }
    return options;
}

}  // namespace keelvault
