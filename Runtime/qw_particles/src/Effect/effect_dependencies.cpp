// The resource dependencies of a compiled effect: the paths its built layers
// reach through their samplers and renderers, and those of the attribute
// list's sampler defaults. Paths go out exactly as stored (see the header).
#include "ps_effect.h"
#include "ps_descriptor.h"
#include "ps_attributes.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

#include "ge_shapes.h"
#include "kr_containers_hash.h"

namespace Flarewisp
{
	namespace
	{
		typedef SParticleDeclaration::SSampler	SSampler;

		// The record type of a layer sampler, by sampler type.
		constexpr u32	kSamplerRecordTypes[] =
		{
			SResourceDependency::Type_Unspecified,	// None
			SResourceDependency::Type_AnimTrack,
			SResourceDependency::Type_Audio,
			SResourceDependency::Type_Curve,
			SResourceDependency::Type_EventStream,
			SResourceDependency::Type_Mesh,			// Geometry
			SResourceDependency::Type_Image,
			SResourceDependency::Type_ImageAtlas,
			SResourceDependency::Type_Grid,
			SResourceDependency::Type_Text,
			SResourceDependency::Type_VectorField,
		};

		// The files a resource descriptor has the runtime read at play, each
		// with its record type: first the one its sampler samples, then those
		// it reads besides (a text's font metrics, an image's external atlas,
		// an animation track's baked clip). Exports and bakes take their list
		// of files from here: a file missing here is missing from the game.
		struct SDescriptorFiles
		{
			static constexpr u32	kMax = 2;

			u32		m_SamplerType = ~0u;	// the sampler type the descriptor serves; ~0u for none
			CString	m_Paths[kMax];
			u32		m_Types[kMax] = {};
			bool	m_Sampled[kMax] = {};	// the file the sampler samples, whose usage bits its record carries
			u32		m_Count = 0;

			void	Add(const CString &path, u32 type, bool sampled)
			{
				if (!path.Empty() && m_Count < kMax)
				{
					m_Paths[m_Count] = path;
					m_Types[m_Count] = type;
					m_Sampled[m_Count++] = sampled;
				}
			}
			u64		Flags(u32 i, u64 usageBits) const { return SResourceDependency::Flag_Sampler | (m_Sampled[i] ? usageBits : 0); }
		};

		void	DescriptorFiles(const CBaseObject *object, SDescriptorFiles &files)
		{
			if (const CResourceDescriptor_Shape *shape = HBO::Cast<CResourceDescriptor_Shape>(object))
			{
				files.m_SamplerType = SSampler::SamplerType_Geometry;
				if (shape->m_ShapeType == ShapeType_Mesh)
					files.Add(shape->m_MeshResource, SResourceDependency::Type_Mesh, true);
			}
			else if (const CResourceDescriptor_Image *image = HBO::Cast<CResourceDescriptor_Image>(object))
			{
				files.m_SamplerType = SSampler::SamplerType_Image;
				files.Add(image->m_TextureResource, SResourceDependency::Type_Image, true);
				if (image->m_AtlasSource == CResourceDescriptor_Image::AtlasSource_External)
					files.Add(image->m_AtlasDefinition, SResourceDependency::Type_ImageAtlas, false);
			}
			else if (const CResourceDescriptor_ImageAtlas *atlas = HBO::Cast<CResourceDescriptor_ImageAtlas>(object))
			{
				files.m_SamplerType = SSampler::SamplerType_ImageAtlas;
				files.Add(atlas->m_AtlasDefinition, SResourceDependency::Type_ImageAtlas, true);
			}
			else if (const CResourceDescriptor_AnimTrack *track = HBO::Cast<CResourceDescriptor_AnimTrack>(object))
			{
				files.m_SamplerType = SSampler::SamplerType_AnimTrack;
				files.Add(track->m_AnimResource, SResourceDependency::Type_AnimTrack, true);
			}
			else if (const CResourceDescriptor_VectorField *field = HBO::Cast<CResourceDescriptor_VectorField>(object))
			{
				files.m_SamplerType = SSampler::SamplerType_VectorField;
				if (field->m_DataSource == CResourceDescriptor_VectorField::Source_External)
					files.Add(field->m_VectorFieldResource, SResourceDependency::Type_VectorField, true);
			}
			else if (const CResourceDescriptor_Text *text = HBO::Cast<CResourceDescriptor_Text>(object))
			{
				files.m_SamplerType = SSampler::SamplerType_Text;
				if (text->m_DataSource == CResourceDescriptor_Text::Source_External)
					files.Add(text->m_ExternalResource, SResourceDependency::Type_Text, true);
				// Read whatever the source, for the glyph widths and kerning.
				files.Add(text->m_FontFile, SResourceDependency::Type_FontMetrics, false);
			}
			else if (const CResourceDescriptor_EventStream *stream = HBO::Cast<CResourceDescriptor_EventStream>(object))
			{
				files.m_SamplerType = SSampler::SamplerType_EventStream;
				if (stream->m_EventSource == CResourceDescriptor_EventStream::Source_External)
					files.Add(stream->m_EventStreamResource, SResourceDependency::Type_EventStream, true);
			}
		}

		// An animation track plays its clip from the baked file beside the
		// named one: the same path with the extension ".qwan".
		void	AddBakedClip(SDescriptorFiles &files)
		{
			if (files.m_SamplerType != SSampler::SamplerType_AnimTrack || files.m_Count == 0)
				return;
			// The runtime maps the named path to the baked one the same way
			// (no remapping is installed in the hosts).
			const CString	baked = CResourceDescriptor_AnimTrack::BakedClipPath(files.m_Paths[0].View());
			if (!(baked == files.m_Paths[0]))
				files.Add(baked, SResourceDependency::Type_AnimTrack, false);
		}

		// The files a layer sampler names: through its defining object when it
		// has one (of the class its type expects), else its data text.
		void	SamplerFiles(const SSampler &sampler, SDescriptorFiles &files)
		{
			if (sampler.m_Definition != nullptr)
			{
				DescriptorFiles(sampler.m_Definition, files);
				if (files.m_SamplerType != sampler.m_Type)
					files.m_Count = 0;
			}
			else
			{
				files.m_SamplerType = sampler.m_Type;
				const u32	type = sampler.m_Type < QW_ARRAY_COUNT(kSamplerRecordTypes) ? kSamplerRecordTypes[sampler.m_Type] : SResourceDependency::Type_Unspecified;
				files.Add(sampler.m_Data, type, true);
			}
			AddBakedClip(files);
		}

		bool	IsBuiltLayer(const CParticleDescriptor *descriptor)
		{
			return descriptor->m_State == CParticleDescriptor::State_Built && descriptor->m_Declaration.m_Built;
		}

		// Collects a layer's sampler records before any is reported, so that
		// an allocation failure leaves the layer unreported as a whole.
		bool	GatherLayerSamplers(const SParticleDeclaration &declaration, CResourceDependencyList &pending)
		{
			if (!pending.Reserve(declaration.m_Samplers.Count() * SDescriptorFiles::kMax))
				return false;
			for (const SSampler &sampler : declaration.m_Samplers)
			{
				SDescriptorFiles	files;
				SamplerFiles(sampler, files);
				const u64	usage = SResourceDependency::UsageBits(sampler.m_Type, sampler.m_UsageFlags);
				for (u32 i = 0; i < files.m_Count; ++i)
				{
					if (pending.PushBack(SResourceDependency(files.m_Paths[i], files.m_Types[i], files.Flags(i, usage))) == kInvalidIndex)
						return false;
				}
			}
			return true;
		}
	}

	u64	SResourceDependency::UsageBits(u32 samplerType, u32 usageFlags)
	{
		u64	bits = 0;
		switch (samplerType)
		{
		case SSampler::SamplerType_Curve:
			bits = usageFlags & 0x3u;
			break;
		case SSampler::SamplerType_Image:
			bits = usageFlags & 0xFu;
			break;
		case SSampler::SamplerType_Geometry:
			bits = usageFlags & (0xFFu | 0x7FC00u);
			break;
		default:
			break;
		}
		return bits << kUsageShift;
	}

	bool	CParticleEffect::_GatherRendererDependencies(const SParticleDeclaration::SRenderer &renderer, const TResourceDependencyCallback &callback)
	{
		bool	result = true;
		for (const Nodegraph::SRendererProperty &property : renderer.m_Properties)
		{
			u32	type;
			switch (property.m_Type)
			{
			case 12: type = SResourceDependency::Type_Image; break;
			case 13: type = SResourceDependency::Type_ImageAtlas; break;
			case 14: type = SResourceDependency::Type_Mesh; break;
			case 15: type = SResourceDependency::Type_Audio; break;
			default: continue;
			}
			if (property.m_Path.Empty())
				continue;
			SResourceDependency	record(property.m_Path, type, SResourceDependency::Flag_Renderer);
			// The inline room always holds the one referencer.
			record.m_Referencers.PushBack(SResourceDependency::SReferencer{ &renderer, &property });
			result &= callback(record);
		}
		if (!renderer.m_MaterialPath.Empty())
		{
			SResourceDependency	record(renderer.m_MaterialPath, SResourceDependency::Type_Material, SResourceDependency::Flag_Renderer);
			record.m_Referencers.PushBack(SResourceDependency::SReferencer{ &renderer, nullptr });
			result &= callback(record);
		}
		return result;
	}

	bool	CParticleEffect::GatherResourceDependencies(const TResourceDependencyCallback &callback) const
	{
		if (callback.Empty())
			return false;
		bool	layersOk = true;
		const CEventConnectionMap	*map = m_ConnectionMap.Get();
		if (map != nullptr)
		{
			for (const CEventConnectionMap::SLayerSlot &slot : map->m_LayerSlots)
			{
				const CParticleDescriptor	*descriptor = slot.m_Descriptor.Get();
				if (descriptor == nullptr)
					continue;
				if (!IsBuiltLayer(descriptor))
				{
					layersOk = false;
					continue;
				}
				const SParticleDeclaration	&declaration = descriptor->m_Declaration;
				bool	layerOk = true;
				{
					CResourceDependencyList	pending;
					if (!GatherLayerSamplers(declaration, pending))
					{
						layersOk = false;
						continue;
					}
					for (const SResourceDependency &record : pending)
						layerOk &= callback(record);
				}
				for (u32 c = 0; c < SParticleDeclaration::kRendererClassCount; ++c)
				{
					for (const SParticleDeclaration::SRenderer &renderer : declaration.m_Renderers[c])
						layerOk &= _GatherRendererDependencies(renderer, callback);
				}
				layersOk &= layerOk;
			}
		}

		bool	samplersOk = true;
		const CParticleAttributeList	*list = AttributeFlatList.Get();
		if (list != nullptr)
		{
			for (const CParticleAttributeSamplerDeclaration *declaration : list->m_SamplerList)
			{
				if (declaration == nullptr)
					continue;
				const CResourceDescriptor	*descriptor = declaration->m_AttribSamplerDefaultValue.Get();
				if (descriptor == nullptr)
					continue;
				SDescriptorFiles	files;
				DescriptorFiles(descriptor, files);
				AddBakedClip(files);
				const u64	usage = SResourceDependency::UsageBits(u32(declaration->m_ExportedType), declaration->m_UsageFlags);
				for (u32 i = 0; i < files.m_Count; ++i)
					samplersOk &= callback(SResourceDependency(files.m_Paths[i], files.m_Types[i], files.Flags(i, usage)));
			}
		}
		return layersOk && samplersOk;
	}

	namespace
	{
		void	MergeInto(SResourceDependency &entry, const SResourceDependency &record)
		{
			entry.m_Flags |= record.m_Flags;
			// Referencers that do not fit are dropped: the merge still counts.
			if (entry.m_Referencers.Grow(entry.m_Referencers.Count() + record.m_Referencers.Count()))
			{
				for (const SResourceDependency::SReferencer &referencer : record.m_Referencers)
					entry.m_Referencers.PushBack(referencer);
			}
		}

		bool	AppendCopy(CResourceDependencyList &list, const SResourceDependency &record)
		{
			SResourceDependency	copy(record.m_Path, record.m_Type, record.m_Flags);
			if (copy.m_Referencers.Grow(record.m_Referencers.Count()))
			{
				for (const SResourceDependency::SReferencer &referencer : record.m_Referencers)
					copy.m_Referencers.PushBack(referencer);
			}
			return list.PushBack(static_cast<SResourceDependency&&>(copy)) != kInvalidIndex;
		}

		// The collecting callbacks find entries through an index of (path,
		// type), so that merging n records stays linear; the merge itself is
		// the one of _MergeResourceDependency. Without memory for the index
		// they fall back to its linear search.
		struct SMergeKey
		{
			CStringView	m_Path;		// the entry's own path: its buffer never moves
			u32			m_Type;
		};
		struct SMergeKeyTraits
		{
			static u32	Hash(const SMergeKey &key) { return CRawHasher_Murmur3::HashBytes(key.m_Path.Data(), key.m_Path.Length()) ^ (key.m_Type * 0x9E3779B9u); }
			static bool	Equal(const SMergeKey &a, const SMergeKey &b) { return a.m_Type == b.m_Type && a.m_Path == b.m_Path; }
		};
		struct SMergeTarget
		{
			explicit SMergeTarget(CResourceDependencyList &list) : m_List(list)
			{
				for (u32 i = 0; i < list.Count() && m_Indexed; ++i)
					m_Indexed = m_Index.Insert(SMergeKey{ list[i].m_Path.View(), list[i].m_Type }, u32(i)) != nullptr;
			}

			CResourceDependencyList						&m_List;
			THashMap<SMergeKey, u32, SMergeKeyTraits>	m_Index;
			bool										m_Indexed = true;
		};

		bool	MergeIndexed(void *target, const SResourceDependency &record)
		{
			SMergeTarget	&t = *static_cast<SMergeTarget*>(target);
			if (!t.m_Indexed)
				return CParticleEffect::_MergeResourceDependency(t.m_List, record);
			if (const u32 *found = t.m_Index.Find(SMergeKey{ record.m_Path.View(), record.m_Type }))
			{
				MergeInto(t.m_List[*found], record);
				return true;
			}
			if (!AppendCopy(t.m_List, record))
				return false;
			const SResourceDependency	&entry = t.m_List.Last();
			t.m_Indexed = t.m_Index.Insert(SMergeKey{ entry.m_Path.View(), entry.m_Type }, u32(t.m_List.Count() - 1)) != nullptr;
			return true;
		}
	}

	bool	CParticleEffect::_MergeResourceDependency(CResourceDependencyList &list, const SResourceDependency &record)
	{
		for (SResourceDependency &entry : list)
		{
			if (entry.m_Type == record.m_Type && entry.m_Path.View() == record.m_Path.View())
			{
				MergeInto(entry, record);
				return true;
			}
		}
		return AppendCopy(list, record);
	}

	void	CParticleEffect::CollectResourceDependencies(CResourceDependencyList &list) const
	{
		SMergeTarget	target(list);
		GatherResourceDependencies(TResourceDependencyCallback::FromFunction(&target, &MergeIndexed));
	}

	bool	CParticleEffect::CollectSourceResourceDependencies(CResourceDependencyList &list, const TResourceObjectFilter &filter) const
	{
		SMergeTarget	target(list);
		return GatherSourceResourceDependencies(TResourceDependencyCallback::FromFunction(&target, &MergeIndexed), filter);
	}
}
