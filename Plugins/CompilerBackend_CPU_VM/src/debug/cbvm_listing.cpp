/*
 * Turns decoded instructions into a text listing, one line each. ListBytecode takes descriptors
 * and offsets as parallel arrays and builds a line in a fixed order: offset, mnemonic, result,
 * external, operands, then the extras of swizzles and calls. NameOf picks the mnemonic from the
 * name tables or from the meta-op itself. Indices outside a table print a placeholder instead of
 * being followed, so odd descriptors can still be listed.
 */
#include "cbvm_walker.h"

#include "cp_ir_ops.h"

#include <cstdio>

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			// Indexed directly by the sub-operation number, so the order is part of the contract.
			// The size 19 is repeated as the bound in OperatorName; change both together.
			const char	*const kOperatorNames[19] =
			{
				"add", "sub", "mul", "div", "mod", "neg", "sll", "sar", "slr", "and", "or", "xor", "not",
				"cmplt", "cmple", "cmpgt", "cmpge", "cmpeq", "cmpne",
			};

			// Same rule as the operator names: position is the function number, and 59 is also the
			// bound in FunctionName.
			const char	*const kFunctionNames[59] =
			{
				"sqrthp", "rsqrthp", "cbrthp", "lengthhp", "normhp", "sinhp", "coshp", "sincoshp", "tanhp", "asinhp",
				"acoshp", "atanhp", "atan2hp", "exphp", "exp2hp", "loghp", "log2hp", "rcphp", "abs", "sign",
				"ceil", "floor", "trunc", "round", "frac", "sfrac", "saturate", "step", "discretz", "min",
				"max", "dot", "cross", "sqrtlp", "rsqrtlp", "cbrtlp", "lengthlp", "normlp", "sinlp", "coslp",
				"sincoslp", "tanlp", "asinlp", "acoslp", "atanlp", "atan2lp", "explp", "exp2lp", "loglp", "log2lp",
				"rcplp", "all", "any", "hadd", "hmul", "cmpfin", "cmpinf", "hmin", "hmax",
			};

			void	AppendFormat(CString &text, const char *format, ...) QW_PRINTF_FORMAT(2, 3);
			void	AppendFormat(CString &text, const char *format, ...)
			{
				char	buffer[256];
				va_list	args;
				va_start(args, format);
				const int	n = vsnprintf(buffer, sizeof(buffer), format, args);
				va_end(args);
				// vsnprintf returns the untruncated length: a 300-character result appends the 255
				// that fit, and a negative return appends nothing.
				if (n > 0)
					text.Append(buffer, u32(n) < sizeof(buffer) ? u32(n) : u32(sizeof(buffer) - 1));
			}

			void	AppendExternal(CString &text, u32 index, TMemoryView<const SRuntimeExternal> externals)
			{
				if (index < externals.Count())
					text += CStringId::FromId(externals[index].m_Name).ToStringView();
				else
					AppendFormat(text, "EXT@%d", s32(index));
			}

			const char	*NameOf(const SMetaOp_GenericDesc &desc)
			{
				const u32	subOp = desc.m_Op.m_SubOp;
				switch (desc.m_MetaOp)
				{
				case MetaOp_MathOp:		return OperatorName(subOp);
				case MetaOp_Function1:
				case MetaOp_Function2:	return FunctionName(subOp);
				case MetaOp_Function3:	return subOp < Compiler::IR::SOp_MathFunc3::Count ? Compiler::IR::SOp_MathFunc3::FuncName(subOp) : "?";
				default:				return MetaOpMnemonic(desc.m_MetaOp);
				}
			}
		}

		const char	*OperatorName(u32 op) { return op < 19 ? kOperatorNames[op] : "?"; }
		const char	*FunctionName(u32 func) { return func < 59 ? kFunctionNames[func] : "?"; }

		CString	ListBytecode(TMemoryView<const SMetaOp_GenericDesc> descriptors, TMemoryView<const u32> offsets,
							 TMemoryView<const SRuntimeExternal> externals, TMemoryView<const CStringId> functionNames)
		{
			CString	text;
			// Entries are paired by index, so differing counts give an empty listing.
			if (descriptors.Count() != offsets.Count())
				return text;
			for (u32 i = 0; i < descriptors.Count(); ++i)
			{
				const SMetaOp_GenericDesc		&desc = descriptors[i];
				const Compiler::IR::SOp_Generic	&op = desc.m_Op;
				const bool	isCall = desc.m_MetaOp == MetaOp_Call;
				const bool	hasResult = op.m_Result.Valid();
				const bool	hasSources = op.OperandCount() != 0;

				AppendFormat(text, "%08X: ", offsets[i]);
				// The name is padded to eight columns only when something follows it, which keeps
				// bare instructions free of trailing blanks.
				if (hasResult || hasSources || isCall || desc.m_MetaOp == MetaOp_StoreZero)
					AppendFormat(text, "%-8s", NameOf(desc));
				else
					text += NameOf(desc);
				if (hasResult)
				{
					text += " ";
					text += Compiler::IR::RegisterName(op.m_Result);
					text += " =";
				}
				// A call prints its external later, in brackets after the function name.
				if (op.m_ExternalIndex != kInvalidIndex && !isCall)
				{
					text += " ";
					AppendExternal(text, op.m_ExternalIndex, externals);
					if (desc.m_MetaOp == MetaOp_Store)
						text += " =";
				}
				for (u32 s = 0; s < op.OperandCount(); ++s)
				{
					text += s == 0 ? " " : ", ";
					text += Compiler::IR::RegisterName(op.Operand(s));
				}
				if (desc.m_MetaOp == MetaOp_Swizzle)
				{
					text += ", ";
					for (u32 k = 0; k < op.m_LaneCount && k < 4; ++k)
					{
						// Codes 1 to 4 select x to w, 5 and 6 the constants 0 and 1; 0 and
						// anything above 6 print '?'. Lanes 1, 1, 2, 5 read "xxy0".
						const char	c = op.m_Lanes[k] <= 6 ? "?xyzw01"[op.m_Lanes[k]] : '?';
						text.Append(&c, 1);
					}
				}
				// Without a function index, a call prints neither a name nor its external.
				if (isCall && op.m_SubOp != kInvalidIndex)
				{
					if (hasSources)
						text += ", ";
					if (op.m_SubOp < functionNames.Count())
						text += functionNames[op.m_SubOp].ToStringView();
					else
						AppendFormat(text, "FUNCTION@%d", s32(op.m_SubOp));
					if (op.m_ExternalIndex != kInvalidIndex)
					{
						text += " [";
						AppendExternal(text, op.m_ExternalIndex, externals);
						text += "]";
					}
				}
				text += "\n";
			}
			return text;
		}
	}
}
