/*
 * Changes only the project it is handed. makeOverlay merely reads that project to find a free
 * layer, so its result is part of the project only after appendOverlay.
 */
#include "editor/panels/PanelProjectEdits.h"

#include "document/Lanes.h"

namespace olvo {

void enhanceAllClips(Project& project)
{
    for (VideoClip& clip : project.videoClips) {
        clip.color.brightness.base = 0.04;
        clip.color.contrast.base = 0.14;
        clip.color.saturation.base = 0.16;
        clip.color.vignette.base = 0.18;
    }
}

void appendOverlay(Project& project, const OverlayClip& overlay)
{
    project.overlays.append(overlay);
}

void removeOverlays(Project& project, const QUuid& overlayID)
{
    project.overlays.removeIf([&overlayID](const OverlayClip& overlay) { return overlay.id == overlayID; });
}

OverlayClip makeOverlay(const Project& project, const QString& assetID, double start, double duration)
{
    VideoClip clip;
    clip.assetID = assetID;
    clip.timelineRange = {start, duration};
    clip.transform.position = AnimatedPoint{Point{0.25, 0.3}};
    clip.transform.scale = AnimatedNumber{0.4};
    OverlayClip overlay;
    overlay.video = clip;
    // The layer is chosen against the project as it stands, so two overlays made for the same time
    // without an append between them get the same layer.
    overlay.layer = freeOverlayLayer(project, start, duration);
    return overlay;
}

} // namespace olvo
