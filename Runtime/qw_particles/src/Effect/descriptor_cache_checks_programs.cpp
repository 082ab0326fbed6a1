// A layer's samplers and CPU VM programs read from its compile cache,
// against what they run with: each sampler of its declared kind, each
// program as the VM loads it, its external records against what binds them
// and what its bytecode does with them, and its calls against the objects
// and arguments their functions take (see descriptor_cache_checks.h).
#include "descriptor_cache_checks_internal.h"

#include "ps_attributes.h"
#include "ps_attribute_list.h"
#include "ps_bytecode_cache.h"
#include "ps_effect.h"
#include "ps_particle_declaration.h"
#include "ps_sampler_kinds.h"
#include "ps_samplers_resource_desc.h"
#include "ps_scripts_cpu_evaluator.h"

#include "cbvm_backend.h"
#include "cbvm_program.h"
#include "cp_cpu_bindings.h"

namespace Flarewisp
{
	namespace LayerCompileCache
	{
		namespace Checks
		{
			namespace
			{
				typedef SParticleDeclaration	SDecl;

				// What binds an external of that name, and how many things do.
				enum EBound : u32
				{
					Bound_Nothing = 0,
					Bound_Known,			// a context or time value the evaluator fills (m_Index: its EKnownExternal)
					Bound_Field,
					Bound_Attribute,
					Bound_Sampler,			// m_Index: the sampler
					Bound_Event,
					Bound_SpatialLayer,
				};

				struct SBinding
				{
					u32			m_Count = 0;
					s32			m_Type = BaseType_Void;		// of the first
					const char	*m_Kind = nullptr;			// of the first
					const char	*m_OtherKind = nullptr;		// of the second
					EBound		m_What = Bound_Nothing;		// of the first
					u32			m_Index = kInvalidIndex;	// of the first
				};

				void	Add(SBinding &binding, const char *kind, s32 type, EBound what, u32 index)
				{
					if (binding.m_Count == 0)
					{
						binding.m_Type = type;
						binding.m_Kind = kind;
						binding.m_What = what;
						binding.m_Index = index;
					}
					else if (binding.m_Count == 1)
						binding.m_OtherKind = kind;
					++binding.m_Count;
				}

				SBinding	BindingOf(const SDecl &decl, CStringId name)
				{
					SBinding	binding;
					if (name.Empty())
						return binding;
					// The evaluator fills these itself; "EffectID" is the field of
					// that name, which it binds as any other.
					for (u32 k = 0; k < CParticleEvaluator_CPU::Known_Count; ++k)
					{
						const CParticleEvaluator_CPU::EKnownExternal	known = CParticleEvaluator_CPU::EKnownExternal(k);
						const s32	type = CParticleEvaluator_CPU::KnownExternalType(known);
						if (known != CParticleEvaluator_CPU::Known_EffectID && name == CStringId(CParticleEvaluator_CPU::KnownExternalName(known)))
							Add(binding, type == BaseType_Class ? "a context the evaluator fills" : "a value the evaluator fills", type, Bound_Known, k);
					}
					for (const SDecl::SField &field : decl.m_Fields)
					{
						if (field.m_NameId == name)
							Add(binding, "a field", s32(field.m_Type), Bound_Field, kInvalidIndex);
					}
					for (const SDecl::SAttribute &attribute : decl.m_Attributes)
					{
						if (attribute.m_NameId == name)
							Add(binding, "an attribute", s32(attribute.m_Type), Bound_Attribute, kInvalidIndex);
					}
					// Samplers, events and spatial layers are bound as objects.
					for (u32 s = 0; s < decl.m_Samplers.Count(); ++s)
					{
						if (decl.m_Samplers[s].m_NameId == name)
							Add(binding, "a sampler", BaseType_Class, Bound_Sampler, s);
					}
					for (const SDecl::SEvent &event : decl.m_Events)
					{
						if (event.m_NameId == name)
							Add(binding, "an event", BaseType_Class, Bound_Event, kInvalidIndex);
					}
					for (const SDecl::SSpatialLayer &layer : decl.m_SpatialLayers)
					{
						if (layer.m_LocalNameId == name)
							Add(binding, "a spatial layer", BaseType_Class, Bound_SpatialLayer, kInvalidIndex);
					}
					return binding;
				}

				// The resource a layer's sampler is made from, as the CPU updater
				// makes it: the default of the effect's attribute sampler that feeds
				// it (even none), else the layer's own definition. `outFeed`
				// receives that attribute sampler (null when none feeds it).
				const CResourceDescriptor	*SamplerResource(const SDecl::SSampler &sampler, const CParticleEffect *effect,
															 const CParticleAttributeSamplerDeclaration *&outFeed)
				{
					outFeed = nullptr;
					if ((sampler.m_Flags & SDecl::SSampler::kFlag_Plain) == 0 && effect != nullptr && effect->AttributeFlatList.Get() != nullptr)
					{
						const u32	id = effect->FindAttributeSamplerId(SDecl::UnprefixedName(sampler.m_NameId));
						outFeed = id != kInvalidIndex ? effect->AttributeSamplerDeclaration(id) : nullptr;
						if (outFeed != nullptr)
							return outFeed->m_AttribSamplerDefaultValue.Get();
					}
					return HBO::Cast<CResourceDescriptor>(sampler.m_Definition);
				}

				// The kind of CPU sampler the layer's sampler becomes: its resource's,
				// or its type's default without one.
				ESamplerKind	SamplerKindOf(const SDecl::SSampler &sampler, const CParticleEffect *effect)
				{
					const CParticleAttributeSamplerDeclaration	*feed = nullptr;
					const CResourceDescriptor	*resource = SamplerResource(sampler, effect, feed);
					return resource != nullptr ? SamplerKinds::OfResource(resource) : SamplerKinds::DefaultKind(sampler.m_Type);
				}

				// "a shape", "an audio": a sampler kind with its article.
				CString	AKind(ESamplerKind kind)
				{
					const char	*name = SamplerKinds::Name(kind);
					const bool	vowel = name[0] == 'a' || name[0] == 'e' || name[0] == 'i' || name[0] == 'o' || name[0] == 'u';
					return CString::Format("%s %s", vowel ? "an" : "a", name);
				}
				CString	AKindOfType(u32 declaredType) { return AKind(SamplerKinds::DefaultKind(declaredType)); }

				// The storage classes of an external record (word 1).
				const char	*StorageName(u32 metaType)
				{
					static const char	*const kNames[5] = { "transparent", "constant", "uniform", "per-instance", "per-particle" };
					return metaType < 5 ? kNames[metaType] : "unknown";
				}
				constexpr u32	kStorage_Instance = 3;
				constexpr u32	kSkipLoads = 1, kSkipStores = 2;
				constexpr u32	kAccessRead = 1, kAccessWritten = 2;

				// The program's label in a disagreement.
				CString	Label(const char *role, const CBytecodeCache &program)
				{
					return CString::Format("the %s (rate %u, stage %u)", role, program.m_Identifier & 0xFFFFu, program.m_Identifier >> 16);
				}

				// Each external record against what binds it: one thing of the type
				// the program gives it; stored per effect instance exactly when an
				// attribute binds it (the VM reads such an external as the
				// instance's row of a table); only a field is written.
				bool	ExternalWords(const SDecl &decl, const CString &label, const SCompilerRuntimeExternal &external, CString &outWhat)
				{
					// Words: type, storage class, skip flags, access (bit 0 read,
					// bit 1 written). An external the program neither reads nor
					// writes needs nothing.
					const s32	type = s32(external.m_Words[0]);
					const u32	storage = external.m_Words[1];
					const u32	skip = external.m_Words[2];
					const u32	access = external.m_Words[3];
					if ((access & 3u) == 0)
						return true;
					const SBinding	binding = BindingOf(decl, external.m_Name);
					const CString	name = Text(external.m_Name);
					if (binding.m_Count == 0)
						outWhat = CString::Format("%s uses \"%s\", which the layer does not declare", label.Data(), name.Data());
					else if (binding.m_Count > 1)
						outWhat = CString::Format("%s uses \"%s\", which names both %s and %s of the layer", label.Data(), name.Data(), binding.m_Kind, binding.m_OtherKind);
					else if (binding.m_Type != type)
						outWhat = CString::Format("%s uses \"%s\" as a %s, but it is %s of type %s", label.Data(), name.Data(),
												  type == BaseType_Class ? "object" : TypeName(type), binding.m_Kind,
												  binding.m_Type == BaseType_Class ? "object" : TypeName(binding.m_Type));
					else if (type != BaseType_Class && (storage == kStorage_Instance) != (binding.m_What == Bound_Attribute))
						outWhat = CString::Format("%s keeps \"%s\" as %s storage, but it is %s", label.Data(), name.Data(), StorageName(storage), binding.m_Kind);
					else if ((access & kAccessRead) != 0 && (skip & kSkipLoads) != 0)
						outWhat = CString::Format("%s reads \"%s\", but its record skips its loads", label.Data(), name.Data());
					else if ((access & kAccessWritten) != 0 && (skip & kSkipStores) == 0 && binding.m_What != Bound_Field)
						outWhat = CString::Format("%s writes \"%s\", but it is %s, which nothing writes", label.Data(), name.Data(), binding.m_Kind);
					else
						return true;
					return false;
				}

				// What a call's argument type names: a context, a kind of object or
				// a value type.
				struct SArgumentKind
				{
					EBound	m_Object = Bound_Nothing;		// Bound_Known, _Sampler, _Event or _SpatialLayer for an object
					u32		m_Context = kInvalidIndex;		// Bound_Known: the EKnownExternal (the particle contexts share one cell)
					u32		m_Sampler = SamplerKind_Count;	// Bound_Sampler: its kind
					s32		m_Type = BaseType_Void;			// a value: its base type (void: no type this runtime knows)
				};

				SArgumentKind	ArgumentKind(CStringView word)
				{
					typedef CParticleEvaluator_CPU	CEval;
					SArgumentKind	kind;
					static const struct { const char *m_Word; u32 m_Known; } kContexts[] =
					{
						{ "SceneCtx", CEval::Known_SceneContext }, { "pCtxS", CEval::Known_ParticleContextS }, { "pCtxI", CEval::Known_ParticleContextI },
						{ "pCtxN", CEval::Known_ParticleContextI }, { "RandCtx", CEval::Known_RandContext },
					};
					for (const auto &context : kContexts)
					{
						if (word == CStringView(context.m_Word))
						{
							kind.m_Object = Bound_Known;
							kind.m_Context = context.m_Known;
							return kind;
						}
					}
					if (word == CStringView("particleEvent"))
						kind.m_Object = Bound_Event;
					else if (word == CStringView("SpatialLayerType"))
						kind.m_Object = Bound_SpatialLayer;
					else if ((kind.m_Sampler = SamplerKinds::OfScriptType(word)) != SamplerKind_Count)
						kind.m_Object = Bound_Sampler;
					else if (word == CStringView("orientation"))
						kind.m_Type = BaseType_Quaternion;
					else
					{
						for (s32 t = BaseType_Bool; t <= BaseType_Last; ++t)
						{
							if (word == CStringView(Compiler::BaseTypeName(t)))
								kind.m_Type = t;
						}
					}
					return kind;
				}

				// What an object argument or a call's object is: the external that
				// holds it, as the layer binds it (the particle contexts share one
				// cell).
				bool	IsObjectOfKind(const SDecl &decl, const CParticleEffect *effect, const SArgumentKind &kind, const SBinding &binding)
				{
					if (binding.m_Count != 1 || binding.m_What != kind.m_Object)
						return false;
					switch (kind.m_Object)
					{
					case Bound_Known:
					{
						const u32	known = binding.m_Index == CParticleEvaluator_CPU::Known_ParticleContextN ? u32(CParticleEvaluator_CPU::Known_ParticleContextI) : binding.m_Index;
						return known == kind.m_Context;
					}
					case Bound_Sampler:
						return SamplerKindOf(decl.m_Samplers[binding.m_Index], effect) == ESamplerKind(kind.m_Sampler);
					default:
						return true;
					}
				}

				// What the layer binds to an external, in a disagreement's words.
				CString	ObjectDescription(const SDecl &decl, const CParticleEffect *effect, const SBinding &binding)
				{
					if (binding.m_Count == 0)
						return CString("nothing of the layer");
					if (binding.m_What == Bound_Sampler)
						return CString::Format("%s sampler", AKind(SamplerKindOf(decl.m_Samplers[binding.m_Index], effect)).Data());
					return CString(binding.m_Kind);
				}

				// Every call of the program against the function it calls: its bound
				// object of the kind the function is called on, each argument of the
				// kind its type names (a context, a sampler of the kind, a value of
				// the type's size).
				bool	Call(const SDecl &decl, const CParticleEffect *effect, const CString &label, const CBytecodeCache &program, const CBVM::SCallSite &site,
							 CString &outWhat)
				{
					const CStringView	key = site.m_Function < program.m_MangledCalls.Count() ? program.m_MangledCalls[site.m_Function].ToStringView() : CStringView();
					const CString		function(key);
					const auto			externalId = [&program](u32 e) { return e < program.m_RuntimeExternals.Count() ? program.m_RuntimeExternals[e].m_Name : CStringId(); };
					if (site.m_Object != kInvalidIndex)
					{
						const CString	name = Text(externalId(site.m_Object));
						const SBinding	binding = BindingOf(decl, externalId(site.m_Object));
						const SArgumentKind	kind = ArgumentKind(Compiler::BindingKeyPrefix(key));
						if (kind.m_Object != Bound_Sampler && kind.m_Object != Bound_Event && kind.m_Object != Bound_SpatialLayer)
						{
							outWhat = CString::Format("%s calls \"%s\" on \"%s\", but the function is called on no object this runtime binds", label.Data(), function.Data(), name.Data());
							return false;
						}
						if (!IsObjectOfKind(decl, effect, kind, binding))
						{
							outWhat = CString::Format("%s calls \"%s\" on \"%s\", which is %s", label.Data(), function.Data(), name.Data(),
													  ObjectDescription(decl, effect, binding).Data());
							return false;
						}
					}
					CStringView	words[CBVM::kMaxCallArgs];
					if (!Compiler::BindingKeyArgumentTypes(key, site.m_ArgumentCount, words))
					{
						outWhat = CString::Format("%s calls \"%s\" with %u arguments, more than the function takes", label.Data(), function.Data(), site.m_ArgumentCount);
						return false;
					}
					for (u32 j = 0; j < site.m_ArgumentCount; ++j)
					{
						const CBVM::SCallArgument	&argument = site.m_Arguments[j];
						const SArgumentKind	kind = ArgumentKind(words[j]);
						const CString		word(words[j]);
						if (argument.m_Word == CBVM::kNoRegister)
							outWhat = CString::Format("%s calls \"%s\" without its argument %u", label.Data(), function.Data(), j);
						else if (kind.m_Object == Bound_Nothing && kind.m_Type == BaseType_Void)
							outWhat = CString::Format("%s calls \"%s\", whose argument %u is a \"%s\", which this runtime does not know", label.Data(), function.Data(), j, word.Data());
						else if ((kind.m_Object != Bound_Nothing) != (CBVM::RegTypeRow(argument.m_Word) == 0))
							outWhat = CString::Format("%s passes register %s as argument %u of \"%s\", which takes a %s", label.Data(), CBVM::RegisterName(argument.m_Word).Data(), j,
													  function.Data(), word.Data());
						else if (kind.m_Object == Bound_Nothing && CBVM::kTypeElementSize[CBVM::RegTypeRow(argument.m_Word)] != CBVM::kTypeElementSize[u32(kind.m_Type + 1)])
							outWhat = CString::Format("%s passes register %s as argument %u of \"%s\", which takes a %s", label.Data(), CBVM::RegisterName(argument.m_Word).Data(), j,
													  function.Data(), word.Data());
						else if (kind.m_Object != Bound_Nothing)
						{
							const CString	name = Text(externalId(argument.m_External));
							const SBinding	binding = argument.m_External != kInvalidIndex ? BindingOf(decl, externalId(argument.m_External)) : SBinding();
							if (IsObjectOfKind(decl, effect, kind, binding))
								continue;
							outWhat = argument.m_External == kInvalidIndex ?
								CString::Format("%s passes a handle no external holds as argument %u of \"%s\", which takes a %s", label.Data(), j, function.Data(), word.Data()) :
								CString::Format("%s passes \"%s\", %s, as argument %u of \"%s\", which takes a %s", label.Data(), name.Data(),
												ObjectDescription(decl, effect, binding).Data(), j, function.Data(), word.Data());
						}
						else
							continue;
						return false;
					}
					return true;
				}
			}

			// Every sampler is of the type it is declared: its definition, and
			// the attribute sampler that feeds it with its default. A shape
			// sampler made from an audio resource would be sampled as a shape.
			bool	Samplers(const SDecl &decl, const CParticleEffect *effect, CString &outWhat)
			{
				for (const SDecl::SSampler &sampler : decl.m_Samplers)
				{
					const CString	name = Text(sampler.m_NameId);
					const CString	declared = AKindOfType(sampler.m_Type);
					const CResourceDescriptor	*definition = HBO::Cast<CResourceDescriptor>(sampler.m_Definition);
					if (definition != nullptr && SamplerKinds::DeclaredType(SamplerKinds::OfResource(definition)) != sampler.m_Type)
					{
						outWhat = CString::Format("sampler \"%s\" is declared %s sampler, but links %s resource", name.Data(), declared.Data(),
												  AKind(SamplerKinds::OfResource(definition)).Data());
						return false;
					}
					const CParticleAttributeSamplerDeclaration	*feed = nullptr;
					const CResourceDescriptor	*resource = SamplerResource(sampler, effect, feed);
					if (feed == nullptr)
						continue;
					if (u32(feed->m_ExportedType) != sampler.m_Type)
					{
						outWhat = CString::Format("sampler \"%s\" is declared %s sampler, but the effect's attribute sampler \"%s\" that feeds it is %s one",
												  name.Data(), declared.Data(), Text(feed->ExportedNameId()).Data(), AKindOfType(u32(feed->m_ExportedType)).Data());
						return false;
					}
					if (resource != nullptr && SamplerKinds::DeclaredType(SamplerKinds::OfResource(resource)) != sampler.m_Type)
					{
						outWhat = CString::Format("sampler \"%s\" is declared %s sampler, but the effect's attribute sampler \"%s\" that feeds it defaults to %s resource",
												  name.Data(), declared.Data(), Text(feed->ExportedNameId()).Data(), AKind(SamplerKinds::OfResource(resource)).Data());
						return false;
					}
				}
				return true;
			}

			// The program as the VM loads it, its records and its calls: what a
			// changed byte of the stored program could make it do that the
			// layer does not bind.
			bool	Program(const SDecl &decl, const CParticleEffect *effect, const char *role, const CBytecodeCache &program, CString &outWhat)
			{
				const CString	label = Label(role, program);
				for (const SCompilerRuntimeExternal &external : program.m_RuntimeExternals)
				{
					if (!ExternalWords(decl, label, external, outWhat))
						return false;
				}
				CCompilerBackendCPU_VM	*vm = CCompilerBackendCPU_VM::Instance();
				if (vm == nullptr)
					return true;	// nothing could run it
				static_assert(sizeof(SCompilerRuntimeExternal) == sizeof(SRuntimeExternal), "one 20-byte record layout");
				const TMemoryView<const SRuntimeExternal>	externals(reinterpret_cast<const SRuntimeExternal*>(program.m_RuntimeExternals.Data()),
																	  program.m_RuntimeExternals.Count());
				CString	refused;
				const PCompilerBackendCPUProgram_VM	loaded = vm->LoadProgram(program.m_Blob, externals, program.m_MangledCalls, &refused);
				if (loaded == nullptr)
				{
					outWhat = CString::Format("%s does not load: %s", label.Data(), refused.Empty() ? "its blob is refused" : refused.Data());
					return false;
				}
				CBVM::SProgramFlow	flow;
				if (!loaded->Flow(flow))
				{
					outWhat = CString::Format("%s cannot be read (out of memory)", label.Data());
					return false;
				}
				// What the bytecode does with each external, as its record says.
				for (u32 e = 0; e < externals.Count() && e < flow.m_ExternalMoves.Count(); ++e)
				{
					const u8		moves = flow.m_ExternalMoves[e];
					const u32		access = externals[e].m_Access;
					const char		*what = nullptr, *declared = nullptr;
					if ((moves & CBVM::ExternalMove_Loaded) != 0 && (access & kAccessRead) == 0)
						what = "loads", declared = "read";
					else if ((moves & CBVM::ExternalMove_CalledOn) != 0 && (access & kAccessRead) == 0)
						what = "calls a function on", declared = "read";
					else if ((moves & CBVM::ExternalMove_Stored) != 0 && (access & kAccessWritten) == 0)
						what = "stores", declared = "write";
					if (what == nullptr)
						continue;
					outWhat = CString::Format("%s %s \"%s\", which its record does not %s", label.Data(), what, Text(program.m_RuntimeExternals[e].m_Name).Data(), declared);
					return false;
				}
				for (const CBVM::SCallSite &site : flow.m_Calls)
				{
					if (!Call(decl, effect, label, program, site, outWhat))
						return false;
				}
				return true;
			}
		}
	}
}
