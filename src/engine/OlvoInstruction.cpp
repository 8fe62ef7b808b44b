/*
 * Builds a segment's instruction and can derive its media fields from the content it stores, so
 * the required tracks match what is drawn. The constructor taking Fields stores them as given,
 * without comparing them with the content.
 */
#include "engine/OlvoInstruction.h"

#include <algorithm>

namespace olvo {

OlvoInstruction::OlvoInstruction(Fields fields, Content content)
    : VideoCompositionInstruction(std::move(fields))
    , m_content(std::move(content))
{
}

namespace {

VideoCompositionInstruction::Fields builderFields(const MediaTimeRange& timeRange, const OlvoInstruction::Content& content)
{
    return {
        .timeRange = timeRange,
        .enablePostProcessing = false,
        .containsTweening = true,
        .requiredSourceTrackIDs = OlvoInstruction::trackIDsOf(content),
        .passthroughTrackID = 0,
    };
}

} // namespace

// The base is made (from the content) before the content is moved in.
OlvoInstruction::OlvoInstruction(const MediaTimeRange& timeRange, Content content)
    : VideoCompositionInstruction(builderFields(timeRange, content))
    , m_content(std::move(content))
{
}

std::vector<int32_t> OlvoInstruction::trackIDsOf(const Content& content)
{
    std::vector<int32_t> ids;
    // The linear search keeps first-use order, which a sorted set would lose: a transition from
    // track 1 to 2 under layers on tracks 3 and 2 gives 1, 2, 3.
    auto add = [&ids](int32_t id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    };
    if (content.transition) {
        add(content.transition->fromTrackID);
        add(content.transition->toTrackID);
    }
    for (const LayerDescriptor& layer : content.layers)
        add(layer.trackID);
    return ids;
}

} // namespace olvo
