// Writers of layer compile cache records, resource copies, the renderer's
// interface paths and the reading of event payloads.
#include "ps_layer_compile_cache_writers.h"
#include "ps_renderer_material.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_message_stream.h"
#include "kr_path.h"

#include <string.h>

namespace Flarewisp
{
	namespace LayerCompileCache
	{
		namespace
		{
			// Field indices, looked up once per process (the classes declare the
			// same fields at every registration).
			struct SStageFields
			{
				// The strings must match those given to AddField for the class named on the same
				// line. Whatever the lookup returns is kept for the life of the process, so the
				// first use has to come after the classes are registered.
				u32	m_InsertCount = CLayerCompileCacheStageSpatialLayerUsage::FindFieldIndex("InsertCount");
				u32	m_HasQuery = CLayerCompileCacheStageSpatialLayerUsage::FindFieldIndex("HasQuery");
				u32	m_InitPayloadCount = CLayerCompileCacheStageEventUsage::FindFieldIndex("InitPayloadCount");
				u32	m_BuildsAllPayloads = CLayerCompileCacheStageEventUsage::FindFieldIndex("BuildsAllPayloads");
				u32	m_SpatialLayerUsage = CLayerCompileCacheStage::FindFieldIndex("SpatialLayerUsage");
				u32	m_EventUsage = CLayerCompileCacheStage::FindFieldIndex("EventUsage");
				u32	m_EventBuiltPayloadsCount = CLayerCompileCacheStage::FindFieldIndex("EventBuiltPayloadsCount");
				u32	m_EventGeneratorCount = CLayerCompileCacheStage::FindFieldIndex("EventGeneratorCount");
			};
			// The static is built on the first call, not at program start, which leaves time for
			// class registration. C++ guarantees that concurrent first calls build it only once.
			const SStageFields	&StageFields() { static const SStageFields fields; return fields; }

			// Holds indices of two classes: the Event ones are for the event record, the Payload
			// ones for its child records. An index used on the wrong class would address an
			// unrelated field.
			struct SEventFields
			{
				u32	m_EventName = CLayerCompileCacheEvent::FindFieldIndex("EventName");
				u32	m_EventFlags = CLayerCompileCacheEvent::FindFieldIndex("EventFlags");
				u32	m_EventPayload = CLayerCompileCacheEvent::FindFieldIndex("EventPayload");
				u32	m_EventPayloadSizeInBytes = CLayerCompileCacheEvent::FindFieldIndex("EventPayloadSizeInBytes");
				u32	m_PayloadName = CLayerCompileCacheEventPayload::FindFieldIndex("PayloadName");
				u32	m_PayloadType = CLayerCompileCacheEventPayload::FindFieldIndex("PayloadType");
				u32	m_PayloadFootprintInBytes = CLayerCompileCacheEventPayload::FindFieldIndex("PayloadFootprintInBytes");
				u32	m_PayloadFlags = CLayerCompileCacheEventPayload::FindFieldIndex("PayloadFlags");
				u32	m_PayloadKind = CLayerCompileCacheEventPayload::FindFieldIndex("PayloadKind");
				u32	m_PayloadRangeSlot = CLayerCompileCacheEventPayload::FindFieldIndex("PayloadRangeSlot");
			};
			const SEventFields	&EventFields() { static const SEventFields fields; return fields; }

			struct SSpatialFields
			{
				u32	m_SpatialLayerName = CLayerCompileCacheSpatialLayer::FindFieldIndex("SpatialLayerName");
				u32	m_SpatialLayerLocalName = CLayerCompileCacheSpatialLayer::FindFieldIndex("SpatialLayerLocalName");
				u32	m_SpatialLayerCellSize = CLayerCompileCacheSpatialLayer::FindFieldIndex("SpatialLayerCellSize");
				u32	m_SpatialLayerPayload = CLayerCompileCacheSpatialLayer::FindFieldIndex("SpatialLayerPayload");
				// Looked up on the spatial layer's payload class, so it is separate from the index
				// of the same name in SEventFields.
				u32	m_PayloadName = CLayerCompileCacheSpatialLayerPayload::FindFieldIndex("PayloadName");
				u32	m_PayloadType = CLayerCompileCacheSpatialLayerPayload::FindFieldIndex("PayloadType");
			};
			const SSpatialFields	&SpatialFields() { static const SSpatialFields fields; return fields; }

			struct SRendererFields
			{
				u32	m_Semantic = CLayerCompileCacheRendererParticleInput::FindFieldIndex("Semantic");
				u32	m_IndexInStorage = CLayerCompileCacheRendererParticleInput::FindFieldIndex("IndexInStorage");
				u32	m_AdditionalFieldName = CLayerCompileCacheRendererParticleInput::FindFieldIndex("AdditionalFieldName");
				u32	m_AdditionalFieldType = CLayerCompileCacheRendererParticleInput::FindFieldIndex("AdditionalFieldType");
				u32	m_PropertyName = CLayerCompileCacheRendererProperty::FindFieldIndex("PropertyName");
				u32	m_PropertyType = CLayerCompileCacheRendererProperty::FindFieldIndex("PropertyType");
				u32	m_PropertyValueNumeric = CLayerCompileCacheRendererProperty::FindFieldIndex("PropertyValueNumeric");
				u32	m_PropertyValueStr = CLayerCompileCacheRendererProperty::FindFieldIndex("PropertyValueStr");
				u32	m_PropertySemantic = CLayerCompileCacheRendererProperty::FindFieldIndex("PropertySemantic");
				// Belongs to the renderer record itself, unlike the indices above, which are for
				// its child records. GatherInterfacePaths uses it.
				u32	m_InterfacePaths = CLayerCompileCacheRenderer::FindFieldIndex("InterfacePaths");
			};
			const SRendererFields	&RendererFields() { static const SRendererFields fields; return fields; }

			template<typename C>
			using TLinkList = HBO::TFieldArray<HBO::TClassLink<C>>;

			// One child record of class C per input, its fields set by `set`.
			// Once `ok` is false every later child is made and removed again, so
			// `list` keeps only the children written before the first failure.
			template<typename C, typename E, typename F>
			bool	WriteChildren(CBaseObjectFile *file, const TArray<E> &inputs, TLinkList<C> &list, bool ok, F &&set)
			{
				// With inputs A, B and C where B fails, the list ends up holding A alone and the
				// result is false. An empty input list returns `ok` unchanged.
				for (const E &input : inputs)
				{
					// The child is created inside `file`, so letting go of this pointer does not
					// take it out again; a rejected child has to be removed explicitly.
					const TRefPtr<C>	child = HBO::CContext::NewObject<C>(file);
					if (child == nullptr)
					{
						ok = false;
						continue;
					}
					// The order of the tests matters: after an earlier failure `set` is not run,
					// and a child is appended only once its fields are set, so the list never
					// links to a half-written record.
					const bool	written = ok && set(child.Get(), input) && list.PushBack(HBO::TClassLink<C>(child.Get())) != kInvalidIndex;
					if (!written)
					{
						child->RemoveFromFile();
						ok = false;
					}
				}
				return ok;
			}

			// Removes what a failed writer made but could not hand over.
			template<typename C>
			void	RemoveChildren(TLinkList<C> &list)
			{
				// The links are the way to reach these records, so they are removed from the file
				// before the list is cleared.
				for (const HBO::TClassLink<C> &child : list)
					child->RemoveFromFile();
				list.Clear();
			}

			// kInvalidIndex stands for no range at all; other values must index the declaration's
			// range data. With three ranges, slots 0 to 2 pass and 3 fails. Writing and reading
			// share this test, so a slot that could not be read back is not written.
			bool	IsValidRangeSlot(u32 slot, const SParticleDeclaration &declaration)
			{
				return slot == kInvalidIndex || slot < declaration.m_RangeData.Count();
			}
		}

		// Fills a stage record and creates its usage records in `file`. A failure does not stop
		// the remaining SetField calls; it is carried along in `ok`, so false means the record may
		// be partly filled and the caller has to deal with it.
		bool	WriteStage(CLayerCompileCacheStage *record, const SParticleDeclaration::SStage &stage, CBaseObjectFile *file)
		{
			const SStageFields	&f = StageFields();
			TLinkList<CLayerCompileCacheStageSpatialLayerUsage>	spatial;
			bool	ok = WriteChildren(file, stage.m_SpatialLayerUsage, spatial, true,
				[&f](CLayerCompileCacheStageSpatialLayerUsage *child, const SParticleDeclaration::SStage::SSpatialLayerUsage &usage)
				{
					return child->SetField(f.m_InsertCount, &usage.m_InsertCount) && child->SetField(f.m_HasQuery, &usage.m_HasQuery);
				});
			// SetField stands to the left of `ok` so that it runs even after a child failed. The
			// children already written then stay linked from the record.
			ok = record->SetField(f.m_SpatialLayerUsage, &spatial) && ok;

			TLinkList<CLayerCompileCacheStageEventUsage>	events;
			// Starts from the current `ok`: if anything failed above, no event usage record is
			// kept and an empty list is stored.
			ok = WriteChildren(file, stage.m_EventUsage, events, ok,
				[&f](CLayerCompileCacheStageEventUsage *child, const SParticleDeclaration::SStage::SEventUsage &usage)
				{
					return child->SetField(f.m_InitPayloadCount, &usage.m_InitPayloadCount) && child->SetField(f.m_BuildsAllPayloads, &usage.m_BuildsAllPayloads);
				});
			ok = record->SetField(f.m_EventUsage, &events) && ok;
			ok = record->SetField(f.m_EventGeneratorCount, &stage.m_EventGeneratorCount) && ok;
			ok = record->SetField(f.m_EventBuiltPayloadsCount, &stage.m_EventBuiltPayloadsCount) && ok;
			return ok;
		}

		// Writes the event's name, flags and payload records. The declaration is needed only to
		// check each payload's range slot. As in WriteStage, a failure is remembered while the
		// other fields are still set.
		bool	WriteEvent(CLayerCompileCacheEvent *record, const SParticleDeclaration::SEvent &event, const SParticleDeclaration &declaration, CBaseObjectFile *file)
		{
			const SEventFields	&f = EventFields();
			// SetField takes the address of a value, so the constant zero needs storage of its
			// own. It is used for the event's size and for each payload's footprint.
			static const u32	kZero = 0;
			bool	ok = record->SetField(f.m_EventName, &event.m_NameId.ToString());
			ok = record->SetField(f.m_EventFlags, &event.m_Flags) && ok;
			ok = record->SetField(f.m_EventPayloadSizeInBytes, &kZero) && ok;

			TLinkList<CLayerCompileCacheEventPayload>	payloads;
			ok = WriteChildren(file, event.m_Payloads, payloads, ok,
				[&f, &declaration](CLayerCompileCacheEventPayload *child, const SParticleDeclaration::SEvent::SPayload &payload)
				{
					// The chain stops at the first failing step. A range slot outside the
					// declaration is found last, after the fields are set; WriteChildren then
					// removes that child, and the whole event reports failure.
					return child->SetField(f.m_PayloadName, &payload.m_NameId.ToString()) &&
						   child->SetField(f.m_PayloadType, &payload.m_Type) &&
						   child->SetField(f.m_PayloadFootprintInBytes, &kZero) &&
						   child->SetField(f.m_PayloadFlags, &payload.m_Flags) &&
						   child->SetField(f.m_PayloadKind, &payload.m_Kind) &&
						   child->SetField(f.m_PayloadRangeSlot, &payload.m_RangeSlot) &&
						   IsValidRangeSlot(payload.m_RangeSlot, declaration);
				});
			// The list is set whatever happened, so that the records written stay
			// reachable; a failure to set it would leave them in the file unlisted.
			if (!record->SetField(f.m_EventPayload, &payloads))
			{
				// Without the list on the record nothing would lead to these payloads, so they are
				// taken out of the file again.
				RemoveChildren(payloads);
				ok = false;
			}
			return ok;
		}

		// Works like WriteEvent, but its payloads carry only a name and a type, so no declaration
		// is needed for a range check.
		bool	WriteSpatialLayer(CLayerCompileCacheSpatialLayer *record, const SParticleDeclaration::SSpatialLayer &layer, CBaseObjectFile *file)
		{
			const SSpatialFields	&f = SpatialFields();
			bool	ok = record->SetField(f.m_SpatialLayerName, &layer.m_Name);
			ok = record->SetField(f.m_SpatialLayerLocalName, &layer.m_LocalNameId.ToString()) && ok;
			ok = record->SetField(f.m_SpatialLayerCellSize, &layer.m_CellSize) && ok;

			TLinkList<CLayerCompileCacheSpatialLayerPayload>	payloads;
			ok = WriteChildren(file, layer.m_Payloads, payloads, ok,
				[&f](CLayerCompileCacheSpatialLayerPayload *child, const SParticleDeclaration::SSpatialLayer::SPayload &payload)
				{
					return child->SetField(f.m_PayloadName, &payload.m_NameId.ToString()) && child->SetField(f.m_PayloadType, &payload.m_Type);
				});
			if (!record->SetField(f.m_SpatialLayerPayload, &payloads))
			{
				// The record did not take the list, so its payload records would otherwise stay in
				// the file with nothing linking to them.
				RemoveChildren(payloads);
				ok = false;
			}
			return ok;
		}

		// Adds one input record to `streams`, or none: on failure the new record is removed from
		// the file and the list is left as it was. The list belongs to the caller, who still has
		// to store it on the renderer record.
		bool	WriteRendererStream(CBaseObjectFile *file, HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRendererParticleInput>> &streams,
									const SRendererInput &input, const SParticleDeclaration::SRenderer &renderer)
		{
			const SRendererFields	&f = RendererFields();
			const PLayerCompileCacheRendererParticleInput	record = HBO::CContext::NewObject<CLayerCompileCacheRendererParticleInput>(file);
			if (record == nullptr)
				return false;
			bool	ok = record->SetField(f.m_Semantic, &input.m_Semantic) && record->SetField(f.m_IndexInStorage, &input.m_StreamId);
			if (ok && input.m_Semantic >= CLayerCompileCacheRendererParticleInput::kFirstAdditionalSemantic)
			{
				// Semantics from kFirstAdditionalSemantic upwards number the renderer's additional
				// inputs: that value plus 2 means entry 2 and needs at least three entries. The
				// test above keeps the subtraction from going below zero, and an index past the
				// end fails the write.
				const u32	additional = input.m_Semantic - CLayerCompileCacheRendererParticleInput::kFirstAdditionalSemantic;
				if (additional < renderer.m_AdditionalInputs.Count())
				{
					const Nodegraph::SRendererAdditionalField	&field = renderer.m_AdditionalInputs[additional];
					// SetField reads through a pointer, so the type is first converted into a
					// local s32 and not passed as the enumeration itself.
					const s32	type = s32(field.m_Type);
					ok = record->SetField(f.m_AdditionalFieldType, &type) &&
						 record->SetField(f.m_AdditionalFieldName, &field.m_Name.ToString());
				}
				else
					ok = false;
			}
			if (ok && streams.PushBack(HBO::TClassLink<CLayerCompileCacheRendererParticleInput>(record.Get())) != kInvalidIndex)
				return true;
			record->RemoveFromFile();
			return false;
		}

		// Adds one property record to `properties` under the same all-or-nothing rule as
		// WriteRendererStream.
		bool	WriteRendererProperty(CBaseObjectFile *file, HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRendererProperty>> &properties,
									  const Nodegraph::SRendererProperty &property)
		{
			// An unnamed property is skipped and counts as success, so true does not prove that a
			// record was added.
			if (property.m_Name.Empty())
				return true;
			const SRendererFields	&f = RendererFields();
			const PLayerCompileCacheRendererProperty	record = HBO::CContext::NewObject<CLayerCompileCacheRendererProperty>(file);
			if (record == nullptr)
				return false;
			const s32	type = s32(property.m_Type);
			const s32	semantic = s32(property.m_Semantic);
			bool	ok = record->SetField(f.m_PropertyName, &property.m_Name.ToString()) &&
						 record->SetField(f.m_PropertyType, &type) &&
						 record->SetField(f.m_PropertySemantic, &semantic);

			// Both values start out blank, and both are written below whatever the type. A type
			// above 15 matches no branch and is stored with zero and empty text.
			CUint4		numeric(0u);
			CString		text;
			// Types up to 1 use only the first byte of the value: 0 gives zero and anything else,
			// such as 1, gives 0xFFFFFFFF. Types 2 to 11 are copied bit for bit, so m_Value must
			// hold at least sizeof(CUint4) bytes, and floating-point values keep their bit
			// pattern. Types 12 to 15 take the path as text.
			if (property.m_Type <= 1)
			{
				u8	first = 0;
				memcpy(&first, property.m_Value, 1);
				numeric = CUint4(first != 0 ? 0xFFFFFFFFu : 0u);
			}
			else if (property.m_Type <= 11)
				memcpy(&numeric, property.m_Value, sizeof(numeric));
			else if (property.m_Type <= 15)
				text = property.m_Path;
			ok = ok && record->SetField(f.m_PropertyValueNumeric, &numeric) && record->SetField(f.m_PropertyValueStr, &text);

			if (ok && properties.PushBack(HBO::TClassLink<CLayerCompileCacheRendererProperty>(record.Get())) != kInvalidIndex)
				return true;
			// Reached when a field could not be set or the append failed; in both cases no link in
			// the list points to the record.
			record->RemoveFromFile();
			return false;
		}

		// Creates an object of the source's class in `file` and copies its fields one by one. Null
		// is returned both for a null source and for a failed copy, so a caller who needs to tell
		// them apart must check the source.
		TRefPtr<CResourceDescriptor>	CloneResourceDescriptor(const CResourceDescriptor *source, CBaseObjectFile *file)
		{
			if (source == nullptr)
				return nullptr;
			// Using the source's own handler keeps its concrete class. That is also why one index
			// can serve both objects in the copy loop below.
			const PBaseObject	object = HBO::CContext::NewObjectFromHandler(source->GetHandler(), nullptr, file);
			if (object == nullptr)
				return nullptr;
			// If the cast fails, `copy` is null and the loop is skipped; `object` still refers to
			// the new object, so it can be removed.
			const TRefPtr<CResourceDescriptor>	copy(HBO::Cast<CResourceDescriptor>(object.Get()));
			bool	ok = copy != nullptr;
			for (u32 i = 0; ok && i < copy->FieldCount(); ++i)
				ok = copy->CopyFieldFrom(i, source, i);
			if (ok)
				return copy;
			// Nothing else refers to a failed copy: it does not stay in the file.
			object->RemoveFromFile();
			return nullptr;
		}

		// Restores what WriteEvent stored, except the event's name, its size and the payload
		// footprints, which are left alone. The record must not be null. When the result is false,
		// the flags and some payloads may already have been overwritten, so the event should not
		// be used.
		bool	ReadEventPayloads(const SParticleDeclaration &declaration, SParticleDeclaration::SEvent &event, const CLayerCompileCacheEvent *record)
		{
			event.m_Flags = record->m_EventFlags;
			const u32	count = record->m_EventPayload.Count();
			// Sized once up front, so each payload below is filled in place at the position of its
			// link.
			if (!event.m_Payloads.Resize(count))
				return false;
			for (u32 i = 0; i < count; ++i)
			{
				// A loaded file may put an object of any class in the slot.
				const CLayerCompileCacheEventPayload	*source = HBO::Cast<CLayerCompileCacheEventPayload>(static_cast<const HBO::PLinkValue&>(record->m_EventPayload[i]).Get());
				if (source == nullptr)
					return false;
				SParticleDeclaration::SEvent::SPayload	&payload = event.m_Payloads[i];
				payload.m_NameId = CStringId(source->m_PayloadName);
				payload.m_Type = source->m_PayloadType;
				payload.m_Flags = source->m_PayloadFlags;
				payload.m_RangeSlot = source->m_PayloadRangeSlot;
				// Kinds 0 to 4 are accepted. The range slot is tested against the declaration
				// passed in, so its range data has to be loaded before this call.
				if (!IsValidRangeSlot(payload.m_RangeSlot, declaration) || source->m_PayloadKind > 4)
					return false;
				payload.m_Kind = source->m_PayloadKind;
			}
			return true;
		}
	}

	// Collects the distinct interface paths of the material's renderer features into
	// InterfacePaths. With no material path, context, file or material object it returns true and
	// leaves the field unchanged; false means only that the final SetField failed.
	bool	CLayerCompileCacheRenderer::GatherInterfacePaths()
	{
		if (m_MaterialPath.Empty())
			return true;
		// Prefers the context of the file that holds this record and falls back to the record's
		// own context when it is in no file.
		HBO::CContext	*context = File() != nullptr ? File()->Context() : Context();
		if (context == nullptr)
			return true;
		// A missing material is a material without interfaces, not an error.
		CMessageStream			quiet;
		// The load writes its messages to the local stream, which is dropped on return. Holding
		// the file pointer to the end of the function keeps the file referenced while the
		// material's features are read.
		const PBaseObjectFile	materialFile = context->LoadFileFromPath(m_MaterialPath, false, nullptr, &quiet);
		if (materialFile == nullptr)
			return true;
		// Only the first material found in the file is used, even if it holds several.
		const PBaseObject				object = materialFile->FindFirstObjectOfClass(CParticleRendererMaterial::m_Handler);
		const CParticleRendererMaterial	*material = HBO::Cast<CParticleRendererMaterial>(object.Get());
		if (material == nullptr)
			return true;

		HBO::TFieldArray<CString>	paths;
		for (const HBO::TClassLink<CParticleRendererFeatureDesc> &link : material->m_RendererFeatures)
		{
			const CParticleRendererFeatureDesc	*feature = HBO::Cast<CParticleRendererFeatureDesc>(static_cast<const HBO::PLinkValue&>(link).Get());
			if (feature == nullptr)
				continue;
			// Works on a copy, because Purify changes the string in place and the material's own
			// path must stay as it is. Purifying comes before the comparison, so that paths
			// differing only in spelling it evens out count as one.
			CString	path = feature->m_RendererInterfacePath;
			CFilePath::Purify(path);
			if (path.Empty())
				continue;
			// A plain search that keeps the order of first appearance: features with paths A, B
			// and A give A, B.
			bool	known = false;
			for (u32 i = 0; i < paths.Count() && !known; ++i)
				known = paths[i] == path;
			if (!known)
				paths.PushBack(path);		// a failed append only loses that path
		}
		// Replaces the whole list, so a material whose features yield no path clears paths
		// gathered earlier.
		return SetField(LayerCompileCache::RendererFields().m_InterfacePaths, &paths);
	}
}
