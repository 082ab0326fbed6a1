// The image kind's script declarations and optimiser hooks, shared by its
// source units (node, declarations, hooks, texel coordinate functions).
#pragma once

#include "samplers_script_decl.h"

#include "cp_ir_constant_fold.h"

namespace Flarewisp
{
	class CImage;

	namespace ImageScript
	{
		typedef CCompilerIRFunctionEditor::FnCallExpansion	FnExpand;

		// "textureAddr" and "textureFilter"; false when a type cannot be made or registered.
		bool	DeclareTextureEnums(CCompilerTypeLibrary &library);
		// "samplerTexture4" then "samplerTexture1" (a known name is skipped).
		bool	DeclareScriptTypes(CCompilerTypeLibrary &library);

		//------------------------------------------------------------------------
		// Hooks of the image members (samplers_image_hooks.cpp)

		// The constant of a call on a uniform (or missing) image.
		bool	EvalUniformTexture(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op,
								   const Compiler::IR::CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount,
								   u32 out[4], u32 &outOperand);
		// The first texel of the smallest mip of frame 0 as a float4; false for
		// formats and shapes it cannot read.
		bool	ReadUniformTexel(const CImage &image, float out[4]);
		// Whether the image is uniform, running the analysis once when needed.
		// Block-compressed and Lum8 images never are.
		bool	IsUniformImage(CImage &image);

		// The image of a bound CPU texture sampler, null when it has none.
		CImage	*TextureSamplerImage(const void *cpuSampler);

		// The call's image sampler when sampler folds are allowed: `outSampler`
		// the CPU sampler (null when there is none), `outImage` its image or null.
		// False when the call may not be folded from sampler data (no sampler,
		// folds switched off, or an image that is not uniform).
		bool	UniformSamplerOfCall(const CCompilerIR &ir, u32 switches, const Compiler::IR::SOp_Generic &op, const void *&outSampler, CImage *&outImage);

		// The call expanders and call-node builders of the members.
		bool	SplitSample(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	SplitAtlasSample(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	SplitRead(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	MergeSampleChannels(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	MergeAtlasSampleChannels(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	MergeReadChannels(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	FoldRemapDensity(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	FoldAtlasRemapDensity(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	FoldSampleDensity(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);
		bool	FoldAtlasSampleDensity(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);

		CCompilerASTNode	*BuildAtlasSample(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId name,
											  CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &domains);
		CCompilerASTNode	*BuildAtlasSampleChannel(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *decl, CStringId name,
													 CCompilerASTNode *object, TMemoryView<CCompilerASTNode* const> arguments, SCompilerASTSymbolDomains &domains);

		//------------------------------------------------------------------------
		// Texel coordinate functions (samplers_image_texel.cpp)

		enum ETexelSpace : u32
		{
			TexelSpace_UV = 0,
			TexelSpace_Coords = 1,
			TexelSpace_ID = 2,
		};

		struct STexelFunction
		{
			u8							m_HasAddress;		// takes a uniform int address mode after its input, default wrap
			u8							m_HasAtlas;			// takes a stream float sub-rectangle index first
			FnExpand					m_Expand;
			FCompilerIRRangeCallback	m_Range;
			s32							m_ReturnType;		// built-in type codes
			s32							m_InputType;
			const char					*m_Name;
			u32							m_NameLength;
			const char					*m_Doc;
			u32							m_DocLength;
			u32							m_Code;				// source space * 4 + target space; ~0 for the last two
		};

		constexpr u32	kTexelFunctionCount = 8;
		extern const STexelFunction	kTexelFunctions[kTexelFunctionCount];

		// Adds the eight functions to a texture type class, in table order.
		bool	DeclareTexelFunctions(CCompilerTypeClass &cls, const SamplerScript::STypes &types);
	}
}
