// The renderer descriptions of a compiled layer, one kind per renderer node
// class: what the graph front end keeps of a renderer (its UID, material, the
// particle inputs it reads with their semantics, the per-particle values the
// material adds, and one property record per feature and per property).
//
// A new description lists the built-in inputs its kind reads (semantic codes
// 0 to 14; the ribbon's "SelfID" and "ParentID" are streams, named by the
// entry's second word). The renderer node fills the rest
// (CParticleNodeRendererBase::AddRenderer*): inputs the material adds take
// semantics 100 and up.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_containers_array.h"
#include "ps_renderer_declaration.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		// The property and additional-input records are the declaration's own.
		using SRendererProperty = Flarewisp::SRendererProperty;
		using SRendererAdditionalField = Flarewisp::SRendererAdditionalInput;

		// One entry of the pin table, parallel to m_InputSemantics.
		struct SRendererParticleInput
		{
			u32			m_PinNameId = 0;		// CStringId of the feeding pin's name, 0 for an input no pin feeds
			// The particle field bound to the input (CStringId), 0 while unbound;
			// the ribbon's "SelfID" and "ParentID" are bound from the start.
			u32			m_StreamNameId = 0;
			u32			m_FieldType = 0;		// compiler type of the bound field, written with it
		};

		struct SRendererInputSemantic
		{
			u32			m_Semantic = 0;
			u32			m_StorageIndex = kInvalidIndex;
		};

		// What every kind has. m_Complete is false when the built-in inputs
		// could not all be listed (out of memory).
		class CRendererBase
		{
		public:
			static constexpr u32	kFirstAdditionalSemantic = 100;

			CRendererBase() = default;
			CRendererBase(CRendererBase &&) = default;
			CRendererBase	&operator=(CRendererBase &&) = default;
			virtual ~CRendererBase() = default;

			virtual CRendererBase		&Common() { return *this; }
			const CRendererBase			&Common() const { return const_cast<CRendererBase*>(this)->Common(); }

			// Index of the particle input fed by the pin named by `nameId`, or the invalid index.
			u32			FindParticleInput(u32 pinNameId) const;

			// Binds the first input fed by the pin to a field; its position, or
			// the invalid index when no input has that pin.
			u32			BindPin(u32 pinNameId, u32 fieldNameId, u32 fieldType);
			// Every input bound to `oldNameId` reads `newNameId`; types stay.
			void		RenameField(u32 oldNameId, u32 newNameId);
			bool		BindsField(u32 fieldNameId) const;
			// Whether the input at `position` has no place in particle storage.
			bool		IsInputUnbound(u32 position) const;
			// The storage index of every bound input: the position of the first
			// storage record (third 32-bit word: the field's name id) of its
			// field, or the invalid index; unbound inputs keep theirs.
			template<typename _Record>
			void		ResolveStorageIndices(TMemoryView<const _Record> storage)
			{
				static_assert(sizeof(_Record) >= 3 * sizeof(u32), "storage records carry the name id in their third word");
				for (u32 k = 0; k < m_ParticleInputs.Count() && k < m_InputSemantics.Count(); ++k)
				{
					const u32	field = m_ParticleInputs[k].m_StreamNameId;
					if (field == 0)
						continue;
					u32	index = kInvalidIndex;
					for (u32 i = 0; i < storage.Count() && index == kInvalidIndex; ++i)
					{
						u32	words[3];
						std::memcpy(words, &storage[i], sizeof(words));
						if (words[2] == field)
							index = i;
					}
					m_InputSemantics[k].m_StorageIndex = index;
				}
			}

			u32									m_RendererUID = 0;
			CString								m_MaterialPath;
			TArray<SRendererParticleInput>		m_ParticleInputs;
			TArray<SRendererInputSemantic>		m_InputSemantics;
			TArray<SRendererAdditionalField>	m_AdditionalFields;
			TArray<SRendererProperty>			m_Properties;
			bool								m_Complete = true;

		protected:
			struct SBuiltIn
			{
				const char	*m_Name;
				u32			m_Semantic;
				bool		m_Stream;
			};
			void		_AddBuiltIns(const SBuiltIn *inputs, u32 count);
		};

		class CRendererBillboard : public CRendererBase { public: CRendererBillboard(); };
		class CRendererRibbon : public CRendererBase { public: CRendererRibbon(); };
		class CRendererMesh : public CRendererBase { public: CRendererMesh(); };
		class CRendererTriangle : public CRendererBase { public: CRendererTriangle(); };
		class CRendererDecal : public CRendererBase { public: CRendererDecal(); };
		class CRendererLight : public CRendererBase { public: CRendererLight(); };
		class CRendererSound : public CRendererBase { public: CRendererSound(); };

		// A layer's renderer descriptions, one array per kind in billboard,
		// ribbon, mesh, triangle, decal, light, sound order. A flat index runs
		// over the seven arrays in that order.
		class CFrontendRenderers
		{
		public:
			static constexpr u32	kKindCount = 7;

			u32					Count() const;
			// Null when the index is not below Count.
			CRendererBase		*At(u32 flatIndex);
			const CRendererBase	*At(u32 flatIndex) const;
			// Destroys the description and closes the gap; nothing past the end.
			void				RemoveAt(u32 flatIndex);
			// Destroys every description, keeps the storage.
			void				Clear();

			TArray<CRendererBillboard>	m_Billboards;
			TArray<CRendererRibbon>		m_Ribbons;
			TArray<CRendererMesh>		m_Meshes;
			TArray<CRendererTriangle>	m_Triangles;
			TArray<CRendererDecal>		m_Decals;
			TArray<CRendererLight>		m_Lights;
			TArray<CRendererSound>		m_Sounds;
		};
	}
}
