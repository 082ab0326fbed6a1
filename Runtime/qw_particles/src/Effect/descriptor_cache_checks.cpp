// The checks of a layer read from its compile cache: its fields, renderer
// inputs and stages, then its samplers and programs (see the header and
// descriptor_cache_checks_programs.cpp).
#include "descriptor_cache_checks.h"
#include "descriptor_cache_checks_internal.h"

#include "ps_bytecode_cache.h"
#include "ps_compile_targets.h"
#include "ps_descriptor.h"
#include "ps_particle_declaration.h"
#include "ps_scripts_cpu_evaluator.h"

#include "cp_value_types.h"

namespace Flarewisp
{
	namespace LayerCompileCache
	{
		namespace
		{
			typedef SParticleDeclaration	SDecl;
			using Checks::Text;
			using Checks::TypeName;


			// A field of a value type stores its packed size, or a full 32-bit
			// lane a component where the front end stores a pin's value so
			// (a renderer's bool "Enabled" takes 4 bytes): never less than a
			// value, which is what the page streams and the drawers read.
			bool	FieldTypeAndSize(const SDecl::SField &field, CString &outWhat)
			{
				const s32	type = s32(field.m_Type);
				if (!Compiler::IsValidBaseType(type) || type == BaseType_Void || type == BaseType_Class)
				{
					outWhat = CString::Format("field \"%s\" has the type id %u, which is no value type", Text(field.m_NameId).Data(), field.m_Type);
					return false;
				}
				const Compiler::SBaseTypeDesc	&desc = Compiler::BaseTypeDesc(type);
				const u32	packed = desc.m_Size;
				const u32	lanes = 4 * desc.m_Dimension;
				if (field.m_StorageSize == packed || (field.m_StorageSize == lanes && lanes > packed))
					return true;
				outWhat = lanes > packed ?
					CString::Format("field \"%s\" is a %s of %u bytes a particle, where a %s takes %u (or %u)", Text(field.m_NameId).Data(), desc.m_Name,
									field.m_StorageSize, desc.m_Name, packed, lanes) :
					CString::Format("field \"%s\" is a %s of %u bytes a particle, where a %s takes %u", Text(field.m_NameId).Data(), desc.m_Name,
									field.m_StorageSize, desc.m_Name, packed);
				return false;
			}

			// The fixed input slots the CPU drawers and the bounds read, per
			// renderer class, with the types they read them as (a mesh's scale
			// is a float or a float3). Slots a class does not read take any
			// field.
			struct SSlotRead
			{
				u32			m_Slot;
				const char	*m_Name;
				s32			m_Types[2];
			};
			constexpr s32	kNone = BaseType_Void;
			const SSlotRead	kBillboardSlots[] =
			{
				{ 0, "position", { BaseType_Float3, kNone } }, { 1, "size", { BaseType_Float, kNone } }, { 2, "enabled", { BaseType_Bool, kNone } },
				{ 3, "sort key", { BaseType_Float, kNone } }, { 4, "axis", { BaseType_Float3, kNone } }, { 5, "normal axis", { BaseType_Float3, kNone } },
				{ 6, "rotation", { BaseType_Float, kNone } }, { 7, "2D size", { BaseType_Float2, kNone } },
			};
			const SSlotRead	kRibbonSlots[] =
			{
				{ 0, "position", { BaseType_Float3, kNone } }, { 1, "size", { BaseType_Float, kNone } }, { 2, "enabled", { BaseType_Bool, kNone } },
				{ 3, "sort key", { BaseType_Float, kNone } }, { 8, "axis", { BaseType_Float3, kNone } }, { 9, "self ID", { BaseType_Int2, kNone } },
				{ 10, "parent ID", { BaseType_Int2, kNone } },
			};
			const SSlotRead	kMeshSlots[] =
			{
				{ 0, "position", { BaseType_Float3, kNone } }, { 1, "scale", { BaseType_Float, BaseType_Float3 } }, { 2, "enabled", { BaseType_Bool, kNone } },
				{ 3, "sort key", { BaseType_Float, kNone } }, { 13, "mesh ID", { BaseType_Float, kNone } }, { 14, "orientation", { BaseType_Quaternion, kNone } },
			};
			const SSlotRead	kTriangleSlots[] =
			{
				{ 0, "first position", { BaseType_Float3, kNone } }, { 2, "enabled", { BaseType_Bool, kNone } }, { 3, "sort key", { BaseType_Float, kNone } },
				{ 11, "second position", { BaseType_Float3, kNone } }, { 12, "third position", { BaseType_Float3, kNone } },
			};

			TMemoryView<const SSlotRead>	SlotsOf(u32 rendererClass)
			{
				switch (rendererClass)
				{
				case Renderer_Billboard:	return TMemoryView<const SSlotRead>(kBillboardSlots, QW_ARRAY_COUNT(kBillboardSlots));
				case Renderer_Ribbon:		return TMemoryView<const SSlotRead>(kRibbonSlots, QW_ARRAY_COUNT(kRibbonSlots));
				case Renderer_Mesh:			return TMemoryView<const SSlotRead>(kMeshSlots, QW_ARRAY_COUNT(kMeshSlots));
				case Renderer_Triangle:		return TMemoryView<const SSlotRead>(kTriangleSlots, QW_ARRAY_COUNT(kTriangleSlots));
				default:					return TMemoryView<const SSlotRead>();
				}
			}

			CString	RendererLabel(u32 rendererClass, u32 index)
			{
				return CString::Format("%s renderer %u", RendererClassName(rendererClass), index);
			}

			bool	RendererInput(const SDecl &decl, u32 rendererClass, u32 index, const SDecl::SRenderer &renderer, const SRendererInput &input, CString &outWhat)
			{
				if (input.m_StreamId == kInvalidIndex)
					return true;
				const CString	label = RendererLabel(rendererClass, index);
				if (input.m_StreamId >= decl.m_Fields.Count())
				{
					outWhat = CString::Format("the %s reads stream %u in slot %u, past the layer's %u fields", label.Data(), input.m_StreamId, input.m_Semantic,
											  decl.m_Fields.Count());
					return false;
				}
				const SDecl::SField	&field = decl.m_Fields[input.m_StreamId];
				const s32			type = s32(field.m_Type);
				// Slots from 100 up, compared signed as the reader does, name
				// additional inputs; it sized the list to every one named.
				const u32	n = input.m_Semantic - SDecl::SRenderer::kFirstAdditionalInput;
				if (s32(input.m_Semantic) >= s32(SDecl::SRenderer::kFirstAdditionalInput) && n < renderer.m_AdditionalInputs.Count())
				{
					const SRendererAdditionalInput	&additional = renderer.m_AdditionalInputs[n];
					if (s32(additional.m_Type) == type)
						return true;
					outWhat = CString::Format("the %s's input \"%s\" is a %s, but reads field \"%s\", a %s", label.Data(), Text(additional.m_Name).Data(),
											  TypeName(s32(additional.m_Type)), Text(field.m_NameId).Data(), TypeName(type));
					return false;
				}
				for (const SSlotRead &slot : SlotsOf(rendererClass))
				{
					if (slot.m_Slot != input.m_Semantic || type == slot.m_Types[0] || type == slot.m_Types[1])
						continue;
					outWhat = CString::Format("the %s's %s (slot %u) reads field \"%s\", a %s, where a %s is read", label.Data(), slot.m_Name, slot.m_Slot,
											  Text(field.m_NameId).Data(), TypeName(type), TypeName(slot.m_Types[0]));
					return false;
				}
				return true;
			}

			bool	Renderers(const SDecl &decl, CString &outWhat)
			{
				for (u32 c = 0; c < SDecl::kRendererClassCount; ++c)
				{
					for (u32 r = 0; r < decl.m_Renderers[c].Count(); ++r)
					{
						const SDecl::SRenderer	&renderer = decl.m_Renderers[c][r];
						for (const SRendererInput &input : renderer.m_Inputs)
						{
							if (!RendererInput(decl, c, r, renderer, input, outWhat))
								return false;
						}
					}
				}
				return true;
			}

			// The stage rows a layer's programs run in: the declaration keeps a
			// usage record and the implementation a waiting state for each, and
			// the updater evolves (and kills) particles stage by stage, so a
			// program outside them, or rows that do not match, would leave
			// particles nothing evolves.
			u32		StageRows(const SDecl &decl) { return decl.m_Stages.Count() & 0x7FFFFFFFu; }

			bool	ProgramStage(const SDecl &decl, const char *role, const CBytecodeCache &program, CString &outWhat)
			{
				const u32	rate = program.m_Identifier & 0xFFFFu;
				const u32	stage = program.m_Identifier >> 16;
				if (stage < StageRows(decl))
					return true;
				outWhat = CString::Format("the %s (rate %u, stage %u) runs in none of the layer's %u stages", role, rate, stage, StageRows(decl));
				return false;
			}

			// The programs this runtime runs: the CPU VM's. Layer programs run in
			// the layer's stages.
			bool	Programs(const SDecl &decl, const CParticleEffect *effect, const TArray<SBackendPrograms> &table, const char *role, bool staged, CString &outWhat)
			{
				const CStringId	vm(Compiler::BackendName(Compiler::Target_CPU_VM));
				for (const SBackendPrograms &backend : table)
				{
					if (backend.m_Name != vm)
						continue;
					for (const TRefPtr<CBytecodeCache> &program : backend.m_Programs)
					{
						if (program != nullptr && ((staged && !ProgramStage(decl, role, *program, outWhat)) || !Checks::Program(decl, effect, role, *program, outWhat)))
							return false;
					}
				}
				return true;
			}
		}

		bool	CheckDeclaration(const CParticleEffect *effect, const SParticleDeclaration &declaration, const SParticleImplementationCache &implementation, CString &outWhat)
		{
			for (const SDecl::SField &field : declaration.m_Fields)
			{
				if (!FieldTypeAndSize(field, outWhat))
					return false;
			}
			if (implementation.m_WaitingStates.Count() != StageRows(declaration))
			{
				outWhat = CString::Format("the layer lists %u stages, but its programs wait in %u", StageRows(declaration), implementation.m_WaitingStates.Count());
				return false;
			}
			return Renderers(declaration, outWhat) && Checks::Samplers(declaration, effect, outWhat) &&
				   Programs(declaration, effect, implementation.m_Backends, "program", true, outWhat) &&
				   Programs(declaration, effect, implementation.m_EventBackends, "event program", false, outWhat);
		}
	}
}
