// Graph viewer.
#include "oxsggraphviewer_i.h"

// Stores the given graph pointer unchecked, null included; copied viewers share that graph.
OxSgGraphViewer::OxSgGraphViewer(const OxSgGraph* const scene_graph)
    : scene_graph_(scene_graph) {}

OxSgGraphViewer::OxSgGraphViewer(const OxSgGraphViewer& other) = default;

OxSgGraphViewer::~OxSgGraphViewer() = default;
