// Writers of layer compile cache records, the copy of a sampler resource
// into a cache's file and the reading of an event's payloads back into a
// declaration.
//
// Every writer sets fields through CBaseObject::SetField, with indices
// looked up by name once per process, and creates its records with
// HBO::CContext::NewObject in the given file. A writer answers false when
// any record or field could not be written, logs nothing, and leaves in the
// file only the records it wrote fully: a child list keeps the children
// written before the first failure, and every later child is created and
// removed again.
//
// Range slots of payloads are valid below the layer declaration's number of
// ranges (m_RangeData), or 0xFFFFFFFF for none.
//
// Strings that come from string ids are written as the id's text.
#pragma once

#include "ps_layer_compile_cache.h"
#include "ps_particle_declaration.h"

namespace Flarewisp
{
	namespace LayerCompileCache
	{
		// Usage lists (spatial layers, then events), then EventGeneratorCount
		// and EventBuiltPayloadsCount. A failure among the spatial-layer usages
		// keeps no event usage.
		bool	WriteStage(CLayerCompileCacheStage *record, const SParticleDeclaration::SStage &stage, CBaseObjectFile *file);
		// Name, flags, EventPayloadSizeInBytes 0, then one payload record each
		// (PayloadFootprintInBytes 0). A payload with an invalid range slot
		// fails; setting the final list does not enter the result.
		bool	WriteEvent(CLayerCompileCacheEvent *record, const SParticleDeclaration::SEvent &event, const SParticleDeclaration &declaration, CBaseObjectFile *file);
		// Name, local name, cell size, payloads; setting the final list does
		// not enter the result.
		bool	WriteSpatialLayer(CLayerCompileCacheSpatialLayer *record, const SParticleDeclaration::SSpatialLayer &layer, CBaseObjectFile *file);
		// One stream record appended to `streams`. A semantic of 100 + i takes
		// the renderer's additional field i; beyond its additional fields the
		// write fails.
		bool	WriteRendererStream(CBaseObjectFile *file, HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRendererParticleInput>> &streams,
									const SRendererInput &input, const SParticleDeclaration::SRenderer &renderer);
		// One property record appended to `properties`; a property without a
		// name writes nothing and succeeds. Types 0-1 store all-ones words when
		// the value's first byte is set, types 2-11 their 16 bytes, types 12-15
		// their string; any other type stores nothing.
		bool	WriteRendererProperty(CBaseObjectFile *file, HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRendererProperty>> &properties,
									  const Nodegraph::SRendererProperty &property);

		// A copy of `source` in `file`: a new object of its own class, every
		// field copied (links are shared, not copied). Null when the object
		// cannot be made, is not a resource descriptor, or a field copy fails
		// (that copy then stays in the file, unreferenced).
		TRefPtr<CResourceDescriptor>	CloneResourceDescriptor(const CResourceDescriptor *source, CBaseObjectFile *file);

		// Fills `event` from a loaded record: flags, then the payloads in
		// order. False for an empty payload slot (or one of another class), a
		// range slot that is not valid for `declaration` or a kind above 4.
		bool	ReadEventPayloads(const SParticleDeclaration &declaration, SParticleDeclaration::SEvent &event, const CLayerCompileCacheEvent *record);
	}
}
