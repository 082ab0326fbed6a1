// Script declaration of the image-atlas kind: "samplerAtlas" and its five
// members, each one overload that only drops its context on fixed samplers.
#include "samplers_image_atlas_internal.h"

#include "cp_ir_value_range.h"

namespace Flarewisp
{
	namespace AtlasScript
	{
		using namespace SamplerScript;

		namespace
		{
			constexpr u32	kStream = SCompilerParamDecl::Flag_Stream;

			// The atlas limits as the range analysis reads them: 128 x 128 tiles,
			// 16 trimming vertices per tile.
			const SValueRange	kRectCountRange = SValueRange::Ints(0, 16384);
			const SValueRange	kTrimmedVertexRange = SValueRange::Ints(0, 16);

			struct SMemberRow
			{
				const char			*m_Name;
				const char			*m_Doc;
				s32					m_Return;
				s32					m_Params[2];	// stream parameters before the context, void when absent
				FnExpand			m_Expand;
				const SValueRange	*m_Range;
			};
		}

		bool	DeclareScriptType(CCompilerTypeLibrary &library)
		{
			if (library.FindTypeId(CStringView("samplerAtlas")) != Compiler::kInvalidTypeId)
				return true;
			const SMemberRow	kMembers[5] =
			{
				{ "atlasRectCount", "Returns the number of sub-rectangles in the texture atlas. Returns zero if there's no atlas",
				  BaseType_Int, { BaseType_Void, BaseType_Void }, &DropContext<1>, &kRectCountRange },
				{ "trimmedVertexCount", "Returns the number of trimmed vertices per atlas tile",
				  BaseType_Int, { BaseType_Void, BaseType_Void }, &DropContext<1>, &kTrimmedVertexRange },
				{ "sample", "Samples the atlas and outputs the properties of the sub-UV rect at index `SubRectID` packed in a `float4`.\nThe `float4` contains the atlas rect size in the `xy` components, and the top-left (min) atlas corner coordinates in the `zw` components.",
				  BaseType_Float4, { BaseType_Int, BaseType_Void }, &DropContext<2>, nullptr },
				{ "sampleTrim", "Samples the trimming data if available, outputs the float2 coordinates of the specified vertex",
				  BaseType_Float2, { BaseType_Int, BaseType_Void }, &DropContext<2>, nullptr },
				{ "subUVToGlobalUV", "Converts an `UV` inside an atlas tile to a global `UV` in the entire texture.",
				  BaseType_Float2, { BaseType_Int, BaseType_Float2 }, &DropContext<3>, nullptr },
			};
			const STypes		types(library);
			const PCompilerTypeClass	cls = RegisterClass(library, "samplerAtlas");
			if (cls == nullptr)
				return false;
			for (const SMemberRow &row : kMembers)
			{
				SCompilerFunctionDecl	*d = AddMember(*cls, row.m_Name, row.m_Doc, false);
				if (d == nullptr)
					return false;
				d->m_ResultType = s32(types.OfBaseType(row.m_Return));
				d->m_CallFlags = Attr_Pure;
				// A member short of a parameter would hand its function other
				// slots than it reads: out of memory fails the declaration.
				for (s32 p : row.m_Params)
				{
					if (p != BaseType_Void && !AddParam(*d, types.OfBaseType(p), kStream))
						return false;
				}
				if (!AddContextParam(*d, types))
					return false;
				SetHook(*d, Slot_Expand, reinterpret_cast<void*>(row.m_Expand));
				SetHook(*d, Slot_FixedRange, const_cast<SValueRange*>(row.m_Range));
			}
			return true;
		}
	}
}
