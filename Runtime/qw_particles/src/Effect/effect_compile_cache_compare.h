// Comparison of two layer compile caches, for sharing one cache between the
// build versions (and layers) that compiled to the same thing.
#pragma once

namespace Flarewisp
{
	class CLayerCompileCache;

	namespace LayerCompileCache
	{
		// Same record counts (fields, attributes, events, spatial layers,
		// samplers, renderers): the cheap test before EqualTrees.
		bool	SameRecordCounts(const CLayerCompileCache *a, const CLayerCompileCache *b);
		// Every field equal, every list of the same length with equal
		// elements, linked records compared field by field down the tree;
		// links to resource descriptors compared by identity. Walks with a
		// heap stack; a tree of more than a million record pairs (only a
		// corrupt, cyclic file has one) compares unequal.
		bool	EqualTrees(const CLayerCompileCache *a, const CLayerCompileCache *b);
	}
}
