// Script declarations of the image kind: the enumerations "textureAddr" and
// "textureFilter", and the types "samplerTexture4" and "samplerTexture1"
// with their members.
#include "samplers_image_internal.h"

#include "cp_ir_value_range.h"

namespace Flarewisp
{
	namespace ImageScript
	{
		using namespace SamplerScript;

		namespace
		{
			constexpr u32	kStream = SCompilerParamDecl::Flag_Stream;

			const char	kDocDimensions[] = "Returns a `float2` containing the texture texel dimensions\n(can be just an abstract aspect ratio if the sampler is an attribute sampler overridden by the game engine and is a procedural 'infinite' texture rather than a physical texture)";
			const char	kDocAtlasRectCount[] = "Returns the number of sub-rectangles in the texture atlas. Returns zero if there's no atlas";
			const char	kDocSample[] = "Samples a texel on the texture sampler texture at the specified UV coordinates in parameter `a`.\nthe optional filterMode in parameter `b` can be one of the following:<ul><li>`textureFilter.point`</li><li>`textureFilter.linear`</li></ul>The optional addressing mode in parameter `c` can be one of the following:<ul><li>`textureAddr.clamp`</li><li>`textureAddr.wrap`</li></ul>If the texture has an atlas, the function can take an additional first parameter representing the sub-rectangle index in the atlas";
			const char	kDocSampleChannel[] = "Samples a texel on the texture sampler texture at the specified UV coordinates in parameter `a` and returns its channel `b`.\nThe channel ID `b` must be a value constant across the execution wave, and can take the following values:\n<ul><li>`0`: Red channel</li><li>`1`: Green channel</li><li>`2`: Blue channel</li><li>`3`: Alpha channel</li></ul>For textures that only contain a single channel, the channel parameter `b` will be ignored and the single channel will be returned.\n\nThe optional filterMode in parameter `c` can be one of the following:<ul><li>`textureFilter.point`</li><li>`textureFilter.linear`</li></ul>The optional addressing mode in parameter `d` can be one of the following:<ul><li>`textureAddr.clamp`</li><li>`textureAddr.wrap`</li></ul>If the texture has an atlas, the function can take an additional first parameter representing the sub-rectangle index in the atlas";
			const char	kDocRemapDensity[] = "Builds a new UV from the input UV so that the final UV distribution matches the density of the texture";
			const char	kDocSampleDensity[] = "Builds a random UV coordinate so that the UV distribution matches the density of the texture";

			// The parameter type makes the compiler check the expander's signature before the cast
			// to void* erases it. Casting at the call sites would lose that check.
			void	*Hook(bool (*f)(CCompilerIRFunctionEditor &, const SIROptimizerOptions &, u32, CCompilerIR *)) { return reinterpret_cast<void*>(f); }
			// One fold function serves the sampling and reading members, with and without an atlas
			// index.
			void	*FoldHook() { return reinterpret_cast<void*>(&EvalUniformTexture); }

			// Overload `atlas` (0 or 1) of the member just added: `first`, the one
			// the member came with, or a further one. Null when the member could
			// not be added (so that no overload lands on the member before it)
			// or out of memory.
			SCompilerFunctionDecl	*Overload(CCompilerTypeClass &cls, SCompilerFunctionDecl *first, u32 atlas)
			{
				if (first == nullptr)
					return nullptr;
				return atlas == 0 ? first : AddOverload(cls);
			}

			// The leading stream float atlas index of the second overloads.
			bool	AtlasIndex(SCompilerFunctionDecl &decl, const STypes &t, u32 atlas)
			{
				// Succeeds without adding anything for the first overload, so it can sit in the
				// same chain of checks for both.
				return atlas == 0 || AddParam(decl, t.m_Float, kStream);
			}

			// Every parameter and default below is checked: a member left with
			// fewer parameters than its function reads would hand the function
			// other slots than it expects, so any failure fails the declaration.
			bool	DeclareMembers(CCompilerTypeClass &cls, const STypes &t, u32 T)
			{
				SCompilerFunctionDecl	*d = AddMember(cls, "dimensions", kDocDimensions, false);
				if (d == nullptr || !AddContextParam(*d, t))
					return false;
				d->m_ResultType = s32(t.m_Float2);
				d->m_CallFlags = Attr_Pure;
				// The template argument counts the parameters including the context. Here the
				// context is the sole parameter, hence 1; the texel table uses 3 and 4 by the same
				// count.
				SetHook(*d, Slot_Expand, Hook(&DropContext<1>));
				// The slot takes a plain void*, so the const is cast away. The range is a shared
				// constant and must not be written through this pointer.
				SetHook(*d, Slot_FixedRange, const_cast<SValueRange*>(&kRange_FloatNonNegativeFinite));

				if ((d = AddMember(cls, "atlasRectCount", kDocAtlasRectCount, false)) == nullptr || !AddContextParam(*d, t))
					return false;
				d->m_ResultType = s32(t.m_Int);
				d->m_CallFlags = Attr_Pure;
				SetHook(*d, Slot_Expand, Hook(&DropContext<1>));
				SetHook(*d, Slot_FixedRange, const_cast<SValueRange*>(&kRange_IntNonNegative));

				// The member is added once, and the loop fills two overloads of it: pass 0 uses
				// the declaration the member came with, pass 1 appends one that starts with the
				// atlas index. If the member could not be added, pass 0 already fails.
				SCompilerFunctionDecl	*first = AddMember(cls, "sample", kDocSample, false);
				for (u32 atlas = 0; atlas < 2; ++atlas)
				{
					// The parameters are UV, filter, address and context, with the atlas index in
					// front on the second pass. By the numbering in DeclareTextureEnums, the
					// defaults 0 and 1 mean `textureFilter.point` and `textureAddr.wrap`.
					if ((d = Overload(cls, first, atlas)) == nullptr ||
						!AtlasIndex(*d, t, atlas) ||
						!AddParam(*d, t.m_Float2, kStream) ||
						!AddDefaultedParam(*d, t.m_Int, 0, IntConstant(t, 0)) ||
						!AddDefaultedParam(*d, t.m_Int, 0, IntConstant(t, 1)) ||
						!AddContextParam(*d, t))
						return false;
					// T is float4 for "samplerTexture4" and float for "samplerTexture1", so this
					// result follows the texture type, while sampleChannel returns a float for
					// both.
					d->m_ResultType = s32(T);
					// The plain overload is a pure call. The atlas one is marked inline and has a
					// builder that makes its call node, so flag, builder and expander are chosen
					// together by the same test.
					d->m_CallFlags = atlas != 0 ? Attr_Inline : Attr_Pure;
					d->m_Builder = atlas != 0 ? &BuildAtlasSample : nullptr;
					SetHook(*d, Slot_Fold, FoldHook());
					SetHook(*d, Slot_Expand, atlas != 0 ? Hook(&SplitAtlasSample) : Hook(&SplitSample));
				}

				first = AddMember(cls, "sampleChannel", kDocSampleChannel, false);
				for (u32 atlas = 0; atlas < 2; ++atlas)
				{
					// The channel stands between the UV and the filter and has no default, so a
					// script must pass it. Its flags are 0 rather than kStream because it has to
					// be constant across the wave.
					if ((d = Overload(cls, first, atlas)) == nullptr ||
						!AtlasIndex(*d, t, atlas) ||
						!AddParam(*d, t.m_Float2, kStream) ||
						!AddParam(*d, t.m_Int, 0) ||
						!AddDefaultedParam(*d, t.m_Int, 0, IntConstant(t, 0)) ||
						!AddDefaultedParam(*d, t.m_Int, 0, IntConstant(t, 1)) ||
						!AddContextParam(*d, t))
						return false;
					d->m_ResultType = s32(t.m_Float);
					d->m_CallFlags = atlas != 0 ? Attr_Inline : Attr_Pure;
					d->m_Builder = atlas != 0 ? &BuildAtlasSampleChannel : nullptr;
					SetHook(*d, Slot_Fold, FoldHook());
					SetHook(*d, Slot_Expand, atlas != 0 ? Hook(&MergeAtlasSampleChannels) : Hook(&MergeSampleChannels));
				}

				first = AddMember(cls, "remapDensity", kDocRemapDensity, false);
				for (u32 atlas = 0; atlas < 2; ++atlas)
				{
					// There is no address parameter here, just one int that defaults to 0 after
					// the UV.
					if ((d = Overload(cls, first, atlas)) == nullptr ||
						!AtlasIndex(*d, t, atlas) ||
						!AddParam(*d, t.m_Float2, kStream) ||
						!AddDefaultedParam(*d, t.m_Int, 0, IntConstant(t, 0)) ||
						!AddContextParam(*d, t))
						return false;
					d->m_ResultType = s32(t.m_Float2);
					d->m_CallFlags = Attr_Pure;
					// Both overloads are pure and neither has a builder, so the binding word
					// records which one was called: 0 without an atlas index, 1 with it.
					d->m_BindingWord = s32(atlas);
					SetHook(*d, Slot_Expand, atlas != 0 ? Hook(&FoldAtlasRemapDensity) : Hook(&FoldRemapDensity));
					SetHook(*d, Slot_FixedRange, const_cast<SValueRange*>(&kRange_FloatUnit));
				}

				first = AddMember(cls, "sampleDensity", kDocSampleDensity, false);
				for (u32 atlas = 0; atlas < 2; ++atlas)
				{
					// The random context is a stream parameter whose default is the symbol
					// "RandContext", so a script can leave it out and still get a source of random
					// numbers.
					if ((d = Overload(cls, first, atlas)) == nullptr ||
						!AtlasIndex(*d, t, atlas) ||
						!AddDefaultedParam(*d, t.m_Int, 0, IntConstant(t, 0)) ||
						!AddDefaultedParam(*d, t.m_RandCtx, kStream, SymbolNode("RandContext")) ||
						!AddContextParam(*d, t))
						return false;
					d->m_ResultType = s32(t.m_Float2);
					// The result depends on a random draw, not just on the arguments, so the call
					// must not be marked pure: two calls that look alike are two separate draws.
					// No fold hook is set either.
					d->m_CallFlags = Attr_Impure;
					SetHook(*d, Slot_Expand, atlas != 0 ? Hook(&FoldAtlasSampleDensity) : Hook(&FoldSampleDensity));
					SetHook(*d, Slot_FixedRange, const_cast<SValueRange*>(&kRange_FloatUnit));
				}

				// The texel functions come between the density members and the reads, so the order
				// of the members depends on this position.
				if (!DeclareTexelFunctions(cls, t))
					return false;

				// Takes a stream int instead of a UV, and so needs neither filter nor address.
				// With no atlas form, it has a single overload.
				if ((d = AddMember(cls, "read", "", false)) == nullptr || !AddParam(*d, t.m_Int, kStream) || !AddContextParam(*d, t))
					return false;
				d->m_ResultType = s32(T);
				d->m_CallFlags = Attr_Pure;
				SetHook(*d, Slot_Fold, FoldHook());
				SetHook(*d, Slot_Expand, Hook(&SplitRead));

				// The index may vary per element of the stream, but the channel is uniform as in
				// sampleChannel, and it also has no default.
				if ((d = AddMember(cls, "readChannel", "", false)) == nullptr || !AddParam(*d, t.m_Int, kStream) || !AddParam(*d, t.m_Int, 0) ||
					!AddContextParam(*d, t))
					return false;
				d->m_ResultType = s32(t.m_Float);
				d->m_CallFlags = Attr_Pure;
				SetHook(*d, Slot_Fold, FoldHook());
				// The channel read gets the merging expander, while the full read above gets the
				// splitting one, the same pairing as sampleChannel and sample.
				SetHook(*d, Slot_Expand, Hook(&MergeReadChannels));
				return true;
			}
		}

		bool	DeclareTextureEnums(CCompilerTypeLibrary &library)
		{
			struct SEnum
			{
				const char	*m_Type;
				const char	*m_Names[2];
			};
			// The position of a name is its value: clamp is 0 and wrap 1, point is 0 and linear 1.
			// Swapping two names would change the meaning of the numeric defaults in the member
			// declarations.
			static constexpr SEnum	kEnums[2] =
			{
				{ "textureAddr", { "clamp", "wrap" } },
				{ "textureFilter", { "point", "linear" } },
			};
			const u32	intType = library.TypeIdOfValueType(BaseType_Int);
			for (const SEnum &e : kEnums)
			{
				const PCompilerTypeClass	cls = RegisterClass(library, e.m_Type);
				if (cls == nullptr)
					return false;
				for (u32 v = 0; v < 2; ++v)
				{
					// The constants are added as plain ints, which is why the filter and address
					// parameters are declared with the int type.
					if (!AddConstant(*cls, e.m_Names[v], intType, s32(v)))
						return false;
				}
			}
			return true;
		}

		bool	DeclareScriptTypes(CCompilerTypeLibrary &library)
		{
			const STypes	types(library);
			// Selectors in the sense of SamplerTypeName, where 0 is the single-channel type and
			// other values are the four-channel one. The order makes "samplerTexture4" the first
			// to be registered.
			static constexpr u32	kSelectors[2] = { 3, 0 };
			for (u32 selector : kSelectors)
			{
				const char	*name = selector != 0 ? "samplerTexture4" : "samplerTexture1";
				// A name already in the library is left as it is, so calling this again does not
				// add the members a second time.
				if (library.FindTypeId(CStringView(name)) != Compiler::kInvalidTypeId)
					continue;
				const PCompilerTypeClass	cls = RegisterClass(library, name);
				if (cls == nullptr)
					return false;
				// Both classes get the same members from the same code; the type passed last is
				// the sole difference, and it sets the result of `sample` and `read`.
				if (!DeclareMembers(*cls, types, selector != 0 ? types.m_Float4 : types.m_Float))
					return false;
			}
			return true;
		}
	}
}
