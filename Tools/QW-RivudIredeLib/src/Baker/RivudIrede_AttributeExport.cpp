// The attribute export of baked effects: the effect's attribute list rebuilt
// from the declarations of its compiled layers.
#include "RivudIrede_AttributeExport.h"

#include "ps_descriptor.h"
#include "ps_event_connection_map.h"
#include "ps_nodegraph_event_frontend.h"
#include "ps_samplers_resource_desc.h"

#include "cp_value_types.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_containers_hash.h"
#include "kr_containers_small_array.h"

namespace Flarewisp
{
	namespace AttributeExport
	{
		namespace
		{
			// Rebuilds the attribute list of a baked effect from what its built layers declare.
			// ExportEffectAttributes, called directly or through the registered callback, holds
			// the file and runs one CExport. Gather first fills two sets, one of attributes and
			// one of samplers, whose entries point at the layers' own declarations. The existing
			// list is then matched against the sets, and entries left unmatched become new
			// declarations. List edits go to a working copy that is written back near the end,
			// after which the dropped declarations leave the file.
			typedef SParticleDeclaration::SAttribute	SAttributeDecl;
			typedef SParticleDeclaration::SSampler		SSamplerDecl;
			typedef CParticleAttributeDeclarationAbstract::SUsageRecord	SUsageRecord;

			// Layers name what they export "__a_<name>".
			constexpr u32	kPrefixLength = 4;

			// The exported name of a layer's name: without its first four characters.
			CStringView	ExportedName(CStringId nameId)
			{
				const CStringView	name = nameId.ToStringView();
				// The length must exceed four: "__a_Color" gives "Color", while "__a_" or anything
				// shorter gives an empty view. The prefix is cut by length, without a check of its
				// characters.
				return name.Length() > kPrefixLength ? CStringView(name.Data() + kPrefixLength, name.Length() - kPrefixLength) : CStringView();
			}

			// Every layer declaration of one name, in gathering order.
			template<typename _Decl>
			struct TExport
			{
				CStringId					m_NameId;
				// Set once a declaration of the list stands for this entry, so that the adding
				// passes skip it.
				bool						m_Matched = false;
				bool						m_DeclarationsDiffer = false;
				bool						m_TypesDiffer = false;
				// Uses counted in the connection map's layers alone, so it can be lower than the
				// number of declarations.
				u32							m_UseCount = 0;
				// Points into the layers' own lists, which must stay unchanged until the export
				// ends. Element 0 is the one later declarations are compared with.
				TSmallArray<const _Decl*, 1>	m_Declarations;
			};

			// Entries in gathering order, with two indices over them. The indices store positions,
			// not pointers, so the array may grow, but an indexed entry must keep its place.
			template<typename _Decl>
			class TExportSet : public CNonCopyable
			{
			public:
				typedef TExport<_Decl>	SEntry;

				TArray<SEntry>			m_Entries;

				// The entry of that name, appended when new; null when out of memory.
				SEntry	*Entry(CStringId nameId, bool &outFound)
				{
					const u32	*index = m_ByName.Find(nameId.Id());
					outFound = index != nullptr;
					if (index != nullptr)
						return &m_Entries[*index];
					const u32	i = m_Entries.Emplace();
					if (i == kInvalidIndex)
						return nullptr;
					if (m_ByName.Insert(nameId.Id(), i) == nullptr)
					{
						// The entry is taken back, or it would sit in the array where a lookup by
						// name cannot find it.
						m_Entries.PopBack();
						return nullptr;
					}
					m_Entries[i].m_NameId = nameId;
					return &m_Entries[i];
				}

				// The first entry whose exported name is `exportedNameId`, or null.
				SEntry	*FindExported(CStringId exportedNameId)
				{
					// The index is built at the first lookup and later Entry calls do not extend
					// it, so all layers must be gathered before that lookup.
					if (m_ByExportedName.Count() == 0 && !m_Entries.Empty() && !_IndexExportedNames())
					{
						// Without memory for the index, a scan.
						for (SEntry &entry : m_Entries)
						{
							if (CStringId(ExportedName(entry.m_NameId)) == exportedNameId)
								return &entry;
						}
						return nullptr;
					}
					const u32	*index = m_ByExportedName.Find(exportedNameId.Id());
					return index != nullptr ? &m_Entries[*index] : nullptr;
				}

			private:
				bool	_IndexExportedNames()
				{
					for (u32 i = 0; i < m_Entries.Count(); ++i)
					{
						if (m_ByExportedName.Insert(CStringId(ExportedName(m_Entries[i].m_NameId)).Id(), i) == nullptr)
						{
							// A partial index would report existing names as absent. Once it is
							// cleared, its zero count makes this lookup scan and the next one try
							// to build it again.
							m_ByExportedName.Clear();
							return false;
						}
					}
					return true;
				}

				THashMap<u32, u32>	m_ByName;
				THashMap<u32, u32>	m_ByExportedName;
			};

			typedef TExportSet<SAttributeDecl>	CAttributeExportSet;
			typedef TExportSet<SSamplerDecl>	CSamplerExportSet;

			// The same declaration, over the components the type has.
			bool	Agrees(const SAttributeDecl &a, const SAttributeDecl &b)
			{
				static constexpr u32	kCompared = 0xEu;	// HasMin, HasMax, UseSlider
				// Bit 0 is outside the mask because it marks a use, which Merge counts, and not a
				// difference in values: flags 0x3 and 0x2 both mask to 0x2 and agree.
				if (a.m_Type != b.m_Type || a.m_DataSemantic != b.m_DataSemantic || (a.m_Flags & kCompared) != (b.m_Flags & kCompared))
					return false;
				const u32	n = Compiler::DimensionOf(s32(a.m_Type));
				for (u32 i = 0; i < n && i < 4; ++i)
				{
					// The values are compared as raw 32-bit words, so a float 0.0 and -0.0 differ.
					// For a type of two components, words 2 and 3 are ignored.
					if (a.m_Min[i] != b.m_Min[i] || a.m_Max[i] != b.m_Max[i] || a.m_Default[i] != b.m_Default[i])
						return false;
				}
				return true;
			}

			// Compares each declaration with the first of its name, not with the previous one, and
			// stores it whether or not they agree. A name declared by two counted layers, with bit
			// 0 set in one of them, ends with two declarations and a use count of 1. False means
			// that memory ran out.
			bool	Merge(CAttributeExportSet &set, const TArray<SAttributeDecl> &list, bool counting)
			{
				for (const SAttributeDecl &decl : list)
				{
					bool	found = false;
					CAttributeExportSet::SEntry	*entry = set.Entry(decl.m_NameId, found);
					if (entry == nullptr)
						return false;
					if (found && !Agrees(*entry->m_Declarations[0], decl))
					{
						entry->m_DeclarationsDiffer = true;
						// The |= keeps a type difference once found, even when a later declaration
						// differs from the first in its values alone.
						entry->m_TypesDiffer |= entry->m_Declarations[0]->m_Type != decl.m_Type;
					}
					if (entry->m_Declarations.PushBack(&decl) == kInvalidIndex)
						return false;
					if (counting && (decl.m_Flags & 1u) != 0)
						++entry->m_UseCount;
				}
				return true;
			}

			bool	Merge(CSamplerExportSet &set, const TArray<SSamplerDecl> &list, bool counting)
			{
				for (const SSamplerDecl &decl : list)
				{
					// A plain sampler gets no entry, so it is neither counted nor exported.
					if ((decl.m_Flags & SSamplerDecl::kFlag_Plain) != 0)
						continue;
					bool	found = false;
					CSamplerExportSet::SEntry	*entry = set.Entry(decl.m_NameId, found);
					if (entry == nullptr)
						return false;
					// The type is all that is compared for samplers, so both flags are raised
					// together.
					if (found && entry->m_Declarations[0]->m_Type != decl.m_Type)
						entry->m_DeclarationsDiffer = entry->m_TypesDiffer = true;
					if (entry->m_Declarations.PushBack(&decl) == kInvalidIndex)
						return false;
					if (counting)
						++entry->m_UseCount;
				}
				return true;
			}

			// The four lists of one layer's declaration.
			bool	MergeLayer(CAttributeExportSet &attributes, CSamplerExportSet &samplers, const SParticleDeclaration &decl, bool counting)
			{
				// Secondary lists add declarations and can raise the difference flags, but do not
				// count as uses. The chain stops at the first failure and leaves the sets partly
				// filled, which ends the export.
				return Merge(attributes, decl.m_Attributes, counting) && Merge(attributes, decl.m_SecondaryAttributes, false) &&
					   Merge(samplers, decl.m_Samplers, counting) && Merge(samplers, decl.m_SecondarySamplers, false);
			}

			// A built layer of a graph: a timeline track's layer declares the
			// sampler of its event stream, nothing the effect exports.
			bool	IsBuilt(const CParticleDescriptor *d)
			{
				return d != nullptr && d->m_State == CParticleDescriptor::State_Built && d->m_Declaration.m_Built && d->BuildArgs().m_Track == nullptr;
			}

			// The map's layers (counting), then the build's other descriptors.
			bool	Gather(const CParticleEffect &effect, CAttributeExportSet &attributes, CSamplerExportSet &samplers)
			{
				// The map comes first because `merged` must be complete before the build's layers
				// are tested against it, and because the first declaration gathered is the
				// reference for its name. An effect with neither map nor build succeeds with empty
				// sets, and the update then drops each declaration that is not pinned.
				const TRefPtr<CEventConnectionMap>	map = effect.m_ConnectionMap;
				TArray<const CParticleDescriptor*>	merged;
				if (map != nullptr)
				{
					for (const CEventConnectionMap::SLayerSlot &slot : map->m_LayerSlots)
					{
						const CParticleDescriptor	*d = slot.m_Descriptor.Get();
						if (!IsBuilt(d))
							continue;
						if (merged.PushBack(d) == kInvalidIndex || !MergeLayer(attributes, samplers, d->m_Declaration, true))
							return false;
					}
				}
				const Nodegraph::PCEventConnectionMapDebug	build = effect.m_LastBuildState;
				if (build != nullptr)
				{
					for (const Nodegraph::SLayerInstance &layer : build->m_Layers)
					{
						// A layer of the map is merged once: its records must not count twice.
						const CParticleDescriptor	*d = layer.m_Descriptor.Get();
						if (IsBuilt(d) && !merged.Contains(d) && !MergeLayer(attributes, samplers, d->m_Declaration, false))
							return false;
					}
				}
				return true;
			}

			bool	AppendRecord(TArray<SUsageRecord> &records, const CBaseObject *declarer, const TSmallArray<u64, 2> &origins, const SParticleDeclaration::SEditorData &editor)
			{
				const u32	i = records.Emplace();
				if (i == kInvalidIndex)
					return false;
				SUsageRecord	&r = records[i];
				r.m_Declarer = declarer;
				r.m_EditorWord0 = editor.m_Word0;
				r.m_EditorValue = editor.m_Value;
				r.m_EditorWord1 = editor.m_Word1;
				r.m_EditorWord2 = editor.m_Word2;
				return r.m_Origins.CopyFrom(origins.View());
			}

			// These overloads let TakeUsage serve both kinds: a sampler names the object that
			// defines it, an attribute has none to name.
			const CBaseObject	*Declarer(const SAttributeDecl &) { return nullptr; }
			const CBaseObject	*Declarer(const SSamplerDecl &decl) { return decl.m_Definition; }

			// The entry's counters and one record per layer declaration.
			template<typename _Decl>
			bool	TakeUsage(CParticleAttributeDeclarationAbstract &target, const TExport<_Decl> &entry)
			{
				target.m_UseCount = entry.m_UseCount;
				target.m_DeclarationsDiffer = entry.m_DeclarationsDiffer;
				target.m_TypesDiffer = entry.m_TypesDiffer;
				// Cleared first, so that the records of an earlier export do not pile up.
				target.m_UsageRecords.Clear();
				for (const _Decl *decl : entry.m_Declarations)
				{
					if (!AppendRecord(target.m_UsageRecords, Declarer(*decl), decl->m_SourceLocations, decl->m_EditorData))
						return false;
				}
				return true;
			}

			// The union over all layers: one that uses 0x1 and another that uses 0x4 give 0x5.
			u32		UsageFlags(const CSamplerExportSet::SEntry &entry)
			{
				u32	flags = 0;
				for (const SSamplerDecl *decl : entry.m_Declarations)
					flags |= decl->m_UsageFlags;
				return flags;
			}

			// The first declaration a layer of the effect's own file gave, else the first.
			template<typename _Decl>
			const _Decl	&SourceDeclaration(const TExport<_Decl> &entry, const CBaseObjectFile *file)
			{
				for (const _Decl *decl : entry.m_Declarations)
				{
					if (decl->m_SourceLocations.Empty())
						continue;
					// The first source location is an object's address kept in a 64-bit integer,
					// so that object must still be alive here. A null address or an object of
					// another file moves on to the next declaration.
					const CBaseObject	*first = reinterpret_cast<const CBaseObject*>(uintptr_t(decl->m_SourceLocations[0]));
					if (first != nullptr && first->File() == file)
						return *decl;
				}
				// There is a declaration to return, since Merge ends the export when it cannot
				// store one.
				return *entry.m_Declarations[0];
			}

			// SetField receives the value's address, so V must be the type the field stores. That
			// is why callers convert to s32 or PLinkValue first.
			template<typename V>
			bool	Set(CBaseObject &object, const char *field, const V &value)
			{
				return object.SetField(object.FindFieldIndex(CStringView(field)), &value);
			}

			bool	SetLink(CBaseObject &object, const char *field, CBaseObject *target)
			{
				return Set(object, field, HBO::PLinkValue(target));
			}

			// The indices of the fields one export writes, found once per class:
			// the export writes the same few fields of many declarations.
			class CFieldIndices
			{
			public:
				template<typename V>
				bool	Set(CBaseObject &object, const char *field, const V &value) { return object.SetField(_Index(object, field), &value); }

			private:
				// WriteValues uses 15 names over all its branches, so they fit. A name past the
				// sixteenth would still work, but would be looked up at each write.
				static constexpr u32	kMaxFields = 16;

				u32		_Index(const CBaseObject &object, const char *field)
				{
					// An index holds for one class, so an object of another class empties the
					// cache.
					if (object.GetHandler() != m_Handler)
					{
						m_Handler = object.GetHandler();
						m_Count = 0;
					}
					for (u32 i = 0; i < m_Count; ++i)
					{
						if (strcmp(m_Names[i], field) == 0)
							return m_Indices[i];
					}
					const u32	index = object.FindFieldIndex(CStringView(field));
					if (m_Count < kMaxFields)
					{
						// The pointer is stored and not the text, so callers must pass strings
						// that outlive the cache, such as literals.
						m_Names[m_Count] = field;
						m_Indices[m_Count++] = index;
					}
					return index;
				}

				const HBO::CHandler	*m_Handler = nullptr;
				const char			*m_Names[kMaxFields] = {};
				u32					m_Indices[kMaxFields] = {};
				u32					m_Count = 0;
			};

			CString	ExportedNameText(CStringId nameId)
			{
				const CStringView	name = ExportedName(nameId);
				return CString::FromBuffer(name.Data(), name.Length());
			}

			SAttributeValue	Words(const u32 words[4])
			{
				SAttributeValue	v;
				memcpy(v.m_Word, words, sizeof(v.m_Word));
				return v;
			}

			// The layer's declaration as the declaration object stores it: the
			// layer compiled its values into the runtime frame (an orientation
			// into its quaternion), the declaration converts what it stores
			// from frame 0 when it is read, so the bounds go back into frame 0
			// here (SAttributeStorage, the conversions the front end compiled
			// with) and the default is the one the export stores. A layer read
			// from a compile cache knows only its compiled default, converted
			// back too (an orientation's angles then give its quaternion back
			// to within rounding).
			void	WriteValues(CParticleAttributeDeclaration &d, const SAttributeDecl &source, CFieldIndices &fields)
			{
				// This local Set hides the free function of that name, so the writes below go
				// through the cached indices.
				const auto	Set = [&fields, &d](const char *field, const auto &value) { fields.Set(d, field, value); };
				const s32	type = s32(source.m_Type);
				const s32	semantic = s32(source.m_DataSemantic);
				Set("ExportedName", ExportedNameText(source.m_NameId));
				Set("ExportedType", type);
				Set("Semantic", semantic);
				// Flags of 0xA, for example, have bits 3 and 1 set and bit 2 clear: a slider and a
				// minimum, but no maximum.
				Set("UseSlider", (source.m_Flags & (1u << 3)) != 0);
				Set("HasMin", (source.m_Flags & (1u << 1)) != 0);
				Set("HasMax", (source.m_Flags & (1u << 2)) != 0);
				const s32	scalar = Compiler::ScalarTypeOf(type);
				if (scalar == BaseType_Bool)
				{
					// Any nonzero word counts as true. A boolean has no bounds to convert, so none
					// are written.
					const CBool4	b(source.m_Default[0] != 0, source.m_Default[1] != 0, source.m_Default[2] != 0, source.m_Default[3] != 0);
					Set("DefaultValueB4", b);
				}
				else
				{
					SAttributeValue	lo = Words(source.m_Min);
					SAttributeValue	hi = Words(source.m_Max);
					// Both bounds are converted in place, so this must come before they are
					// written below.
					SAttributeStorage::ConvertBounds(type, semantic, lo, hi, true);
					// A stored default is already in the form the declaration keeps, so it is
					// taken as it is. Converting it too would change it a second time.
					const SAttributeValue	value = source.m_HasStoredDefault ? Words(source.m_StoredDefault) : SAttributeStorage::StoredDefault(type, semantic, Words(source.m_Default));
					if (scalar == BaseType_Float)
					{
						Set("MinValueF4", lo.Float4());
						Set("MaxValueF4", hi.Float4());
						Set("DefaultValueF4", value.Float4());
					}
					else
					{
						Set("MinValueI4", lo.Int4());
						Set("MaxValueI4", hi.Int4());
						Set("DefaultValueI4", value.Int4());
					}
				}
				Set("CategoryName", source.m_Category);
				Set("Description", source.m_Description);
			}

			bool	SameCategory(const CParticleAttributeDeclarationAbstract *a, const CParticleAttributeDeclarationAbstract *b)
			{
				// Null matches nothing, not even another null, so an empty entry cannot start a
				// run of a category.
				return a != nullptr && b != nullptr && a->m_CategoryName == b->m_CategoryName;
			}

			CParticleAttributeDeclarationAbstract	*DeclarationAt(const CDeclarationList &list, u32 i)
			{
				return HBO::Cast<CParticleAttributeDeclarationAbstract>(list[i].Get());
			}

			// One export's state.
			class CExport : public CNonCopyable
			{
			public:
				CExport(CParticleEffect &effect, CBaseObjectFile &file) : m_Effect(effect), m_File(file) {}

				void	Run()
				{
					CParticleAttributeList	*list = m_Effect.AttributeFlatList.Get();
					if (list == nullptr)
					{
						const TRefPtr<CParticleAttributeList>	made = HBO::CContext::NewObject<CParticleAttributeList>(&m_File);
						if (made != nullptr)
							SetLink(m_Effect, "AttributeFlatList", made.Get());
						// Read back from the effect and not taken from `made`, so that a link
						// which did not take hold ends the export here.
						list = m_Effect.AttributeFlatList.Get();
						if (list == nullptr)
							return;
					}
					m_List = list;
					// The edits are made on this copy, so a failure on the way leaves the effect's
					// list as it was.
					for (const HBO::TClassLink<CParticleAttributeDeclarationAbstract> &link : list->m_AttributeAndSamplerList)
					{
						if (m_Working.PushBack(HBO::PLinkValue(link.Get())) == kInvalidIndex)
							return;
					}
					// The order matters: Gather fills the sets, the update marks the entries the
					// list already has, and the adding passes create the rest. Adding first would
					// duplicate listed declarations.
					if (!Gather(m_Effect, m_Attributes, m_Samplers) || !_UpdateExisting() || !_AddAttributes() || !_AddSamplers())
						return;
					// When the export refreshed nothing but usage, the list field is left
					// unwritten.
					if (m_Changed)
						Set(*m_List, "AttributeAndSamplerList", m_Working);
					// This comes after the new list is set, so that the list no longer links a
					// declaration when it leaves the file.
					for (const PParticleAttributeDeclarationAbstract &removed : m_Removed)
						removed->RemoveFromFile();
				}

			private:
				bool	_UpdateExisting()
				{
					// Goes backwards so that removing entry i does not shift the entries still to
					// visit.
					for (u32 i = m_Working.Count(); i-- > 0; )
					{
						CParticleAttributeDeclarationAbstract	*decl = DeclarationAt(m_Working, i);
						if (decl == nullptr)
						{
							m_Working.Remove(i);
							continue;
						}
						// Cleared before the lookup, so a pinned declaration which no layer
						// declares any more ends with no records.
						decl->m_UsageRecords.Clear();
						CParticleAttributeSamplerDeclaration	*sampler = HBO::Cast<CParticleAttributeSamplerDeclaration>(decl);
						bool	found = false;
						if (!(sampler != nullptr ? _UpdateSampler(*sampler, found) : _UpdateAttribute(*decl, found)))
							return false;
						if (found || decl->m_Pinned)
							continue;
						// The reference is stored before the working link goes, so Run can still
						// reach the declaration and take it out of the file.
						if (m_Removed.PushBack(PParticleAttributeDeclarationAbstract(decl)) == kInvalidIndex)
							return false;
						m_Working.Remove(i);
						m_Changed = true;
					}
					return true;
				}

				// A name that no layer declares is not a failure: it returns true with outFound
				// false, and the caller decides whether to drop the declaration. A match refreshes
				// usage alone, so its type, bounds, default and category stay as the list has
				// them, even when the layers now say otherwise.
				bool	_UpdateAttribute(CParticleAttributeDeclarationAbstract &decl, bool &outFound)
				{
					CAttributeExportSet::SEntry	*entry = m_Attributes.FindExported(decl.ExportedNameId());
					outFound = entry != nullptr;
					if (entry == nullptr)
						return true;
					entry->m_Matched = true;
					return TakeUsage(decl, *entry);
				}

				bool	_UpdateSampler(CParticleAttributeSamplerDeclaration &decl, bool &outFound)
				{
					CSamplerExportSet::SEntry	*entry = m_Samplers.FindExported(decl.ExportedNameId());
					outFound = entry != nullptr;
					if (entry == nullptr)
						return true;
					entry->m_Matched = true;
					if (!TakeUsage(decl, *entry))
						return false;
					const u32	usage = UsageFlags(*entry);
					if (usage != decl.m_UsageFlags)
						Set(decl, "UsageFlags", usage);
					// The baked file carries its sampler defaults itself.
					const CResourceDescriptor	*value = decl.m_AttribSamplerDefaultValue.Get();
					if (value != nullptr && value->File() != &m_File)
					{
						// When the copy fails, the link to the other file's object stays and the
						// export goes on.
						const TRefPtr<CResourceDescriptor>	copy = CloneSamplerDefaultValue(m_File, *value);
						if (copy != nullptr)
							SetLink(decl, "AttribSamplerDefaultValue", copy.Get());
					}
					return true;
				}

				bool	_AddAttributes()
				{
					for (CAttributeExportSet::SEntry &entry : m_Attributes.m_Entries)
					{
						if (entry.m_Matched)
							continue;
						entry.m_Matched = true;
						const SAttributeDecl	&source = SourceDeclaration(entry, &m_File);
						const TRefPtr<CParticleAttributeDeclaration>	decl = HBO::CContext::NewObject<CParticleAttributeDeclaration>(&m_File);
						if (decl == nullptr)
							continue;
						if (!TakeUsage(*decl, entry))
							return false;
						// The values must be written before the insertion, which reads the
						// category name to find the place.
						WriteValues(*decl, source, m_AttributeFields);
						if (!InsertByCategory(m_Working, decl.Get(), &m_Hint))
							return false;
						m_Changed = true;
					}
					return true;
				}

				bool	_AddSamplers()
				{
					for (CSamplerExportSet::SEntry &entry : m_Samplers.m_Entries)
					{
						if (entry.m_Matched)
							continue;
						entry.m_Matched = true;
						const SSamplerDecl	&source = SourceDeclaration(entry, &m_File);
						const TRefPtr<CParticleAttributeSamplerDeclaration>	decl = HBO::CContext::NewObject<CParticleAttributeSamplerDeclaration>(&m_File);
						if (decl == nullptr)
							continue;
						if (!TakeUsage(*decl, entry))
							return false;
						// The link needs a non-const object, while the layer's declaration holds
						// its definition as const.
						CResourceDescriptor	*value = HBO::Cast<CResourceDescriptor>(const_cast<CBaseObject*>(source.m_Definition));
						if (value != nullptr)
							SetLink(*decl, "AttribSamplerDefaultValue", value);
						// Checks the link itself, which covers both a missing definition and a
						// write that did not take. A sampler declaration without a default value
						// is not kept: it leaves the file before the export stops.
						if (decl->m_AttribSamplerDefaultValue == nullptr)
						{
							decl->RemoveFromFile();
							return false;
						}
						m_SamplerFields.Set(*decl, "UsageFlags", UsageFlags(entry));
						m_SamplerFields.Set(*decl, "CategoryName", source.m_Category);
						m_SamplerFields.Set(*decl, "Description", source.m_Description);
						m_SamplerFields.Set(*decl, "ExportedType", s32(source.m_Type));
						m_SamplerFields.Set(*decl, "ExportedName", ExportedNameText(source.m_NameId));
						if (!InsertByCategory(m_Working, decl.Get(), &m_Hint))
							return false;
						m_Changed = true;
					}
					return true;
				}

				CParticleEffect			&m_Effect;
				CBaseObjectFile			&m_File;
				CParticleAttributeList	*m_List = nullptr;
				CDeclarationList		m_Working;
				TArray<PParticleAttributeDeclarationAbstract>	m_Removed;
				CAttributeExportSet		m_Attributes;
				CSamplerExportSet		m_Samplers;
				// Shared by both adding passes, so the samplers begin with the place of the last
				// attribute inserted.
				SInsertHint				m_Hint;
				// One cache for each class, since a shared one would be emptied when the class
				// changes.
				CFieldIndices			m_AttributeFields;
				CFieldIndices			m_SamplerFields;
				bool					m_Changed = false;
			};

			void	InvokeExport(void *, CParticleEffect *effect)
			{
				ExportEffectAttributes(effect);
			}
		}

		void	ExportEffectAttributes(CParticleEffect *effect)
		{
			// The file stays for the whole export, whatever its objects do.
			const PBaseObjectFile	file(effect != nullptr ? effect->File() : nullptr);
			// New declarations are created in the effect's file, so without one there is nothing
			// to export into.
			if (file == nullptr)
				return;
			CExport	run(*effect, *file);
			run.Run();
		}

		// Registering and unregistering both build their callback here, so the two calls pass the
		// same function and the same null object.
		CParticleEffect::CEffectCallbacks::SCallback	Callback()
		{
			return CParticleEffect::CEffectCallbacks::Make(nullptr, &InvokeExport);
		}

		bool	RegisterCallback(CParticleEffect &effect)
		{
			return effect.RegisterAttributeExportCallback(Callback());
		}

		bool	UnregisterCallback(CParticleEffect &effect)
		{
			return effect.UnregisterAttributeExportCallback(Callback());
		}

		// Places a declaration at the end of the first run of its category. With categories A, A,
		// B, a new A goes to index 2 and a new C to the end, at 3. A declaration without a
		// category goes to the front when no other lacks one.
		bool	InsertByCategory(CDeclarationList &list, CParticleAttributeDeclarationAbstract *declaration, SInsertHint *hint)
		{
			// The hint's pointer is followed only after the list is seen to hold that same object
			// at that position, so a stale hint falls back to the scan.
			u32	at = kInvalidIndex;
			// After an insertion at the end of the first run of its category, the
			// run ends right after it: what follows is of another category or
			// empty, and empty entries are passed over as the scan would.
			if (hint != nullptr && hint->m_Last != nullptr && hint->m_At < list.Count() && list[hint->m_At].Get() == hint->m_Last &&
				SameCategory(hint->m_Last, declaration))
				at = hint->m_At + 1;
			for (u32 i = 0; i < list.Count() && at == kInvalidIndex; ++i)
			{
				if (SameCategory(DeclarationAt(list, i), declaration))
					at = i + 1;
			}
			if (at != kInvalidIndex)
			{
				// The end of the run, empty entries passed over.
				while (at < list.Count() && (list[at] == nullptr || SameCategory(DeclarationAt(list, at), declaration)))
					++at;
			}
			else
				at = declaration->m_CategoryName.Empty() ? 0 : list.Count();
			if (list.Insert(at, HBO::PLinkValue(declaration)) == kInvalidIndex)
				return false;
			if (hint != nullptr)
			{
				// Updated after the insertion succeeded, so the hint describes a place the list
				// really has.
				hint->m_Last = declaration;
				hint->m_At = at;
			}
			return true;
		}

		TRefPtr<CResourceDescriptor>	CloneSamplerDefaultValue(CBaseObjectFile &file, const CResourceDescriptor &descriptor)
		{
			const PBaseObject	object = HBO::CContext::NewObjectFromHandler(descriptor.GetHandler(), nullptr, &file);
			TRefPtr<CResourceDescriptor>	copy(HBO::Cast<CResourceDescriptor>(object.Get()));
			if (copy == nullptr)
			{
				if (object != nullptr)
					object->RemoveFromFile();
				return nullptr;
			}
			// Fields are copied by position, which needs both objects to have the same number of
			// them. The first failed copy ends the loop.
			bool	ok = copy->FieldCount() == descriptor.FieldCount();
			for (u32 f = 0; ok && f < descriptor.FieldCount(); ++f)
				ok = copy->CopyFieldFrom(f, &descriptor, f);
			if (!ok)
			{
				// A partly copied object must not remain in the file.
				copy->RemoveFromFile();
				return nullptr;
			}
			// Build runs last, when all the fields have their values.
			copy->Build();
			return copy;
		}
	}
}
