// The conversion and name tables of the transform built-ins.
#include "ps_scripts_transforms.h"

#include <cstring>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			constexpr u32	kLocalPoint = 0xC0000070u;	// [L,TRS]
			constexpr u32	kWorldPoint = 0xC0000071u;	// [W,TRS]
			constexpr u32	kLocalVector = 0xC0000060u;	// [L,-RS]
			constexpr u32	kWorldVector = 0xC0000061u;	// [W,-RS]

			constexpr CStringView	View(const char *text, u32 length) { return CStringView(text, length); }

			// Returns the first row with exactly this name, or kInvalidIndex. Lengths are compared
			// first, so memcmp stays inside both strings and a prefix is not a match.
			u32		FindIn(const CStringView *rows, u32 count, CStringView name)
			{
				for (u32 i = 0; i < count; ++i)
				{
					if (rows[i].Length() == name.Length() && memcmp(rows[i].Data(), name.Data(), name.Length()) == 0)
						return i;
				}
				return kInvalidIndex;
			}
		}

		// The order is part of the contract, because _RewriteXFormChain computes the row: points
		// before vectors, then local before world source, then local before world destination.
		const SXFormConversion	kXFormConversions[kXFormConversionCount] =
		{
			{ "l2l_f_masked", 12, 0, kLocalPoint, kLocalPoint },
			{ "l2w_f_masked", 12, 0, kLocalPoint, kWorldPoint },
			{ "w2l_f_masked", 12, 0, kWorldPoint, kLocalPoint },
			{ "w2w_f_masked", 12, 0, kWorldPoint, kWorldPoint },
			{ "l2l_d_masked", 12, 1, kLocalVector, kLocalVector },
			{ "l2w_d_masked", 12, 1, kLocalVector, kWorldVector },
			{ "w2l_d_masked", 12, 1, kWorldVector, kLocalVector },
			{ "w2w_d_masked", 12, 1, kWorldVector, kWorldVector },
		};

		// Holds two names per conversion, in the order of kXFormConversions: conversion c has its
		// transform at 2 * c and its time derivative at 2 * c + 1. Callers read the kind from bit
		// 0 of the row. The lengths are written by hand and must equal the text, or FindIn cannot
		// match the name.
		const CStringView	kXFormChainNames[2 * kXFormConversionCount] =
		{
			View("xform_l2l_f_masked", 18), View("dxformdt_l2l_f_masked", 21),
			View("xform_l2w_f_masked", 18), View("dxformdt_l2w_f_masked", 21),
			View("xform_w2l_f_masked", 18), View("dxformdt_w2l_f_masked", 21),
			View("xform_w2w_f_masked", 18), View("dxformdt_w2w_f_masked", 21),
			View("xform_l2l_d_masked", 18), View("dxformdt_l2l_d_masked", 21),
			View("xform_l2w_d_masked", 18), View("dxformdt_l2w_d_masked", 21),
			View("xform_w2l_d_masked", 18), View("dxformdt_w2l_d_masked", 21),
			View("xform_w2w_d_masked", 18), View("dxformdt_w2w_d_masked", 21),
		};

		// One name per conversion, so a row here equals the conversion's row and is doubled to
		// reach the matching transform in kXFormChainNames.
		const CStringView	kDXFormDXNames[kXFormConversionCount] =
		{
			View("dxformdx_l2l_f_masked", 21), View("dxformdx_l2w_f_masked", 21), View("dxformdx_w2l_f_masked", 21), View("dxformdx_w2w_f_masked", 21),
			View("dxformdx_l2l_d_masked", 21), View("dxformdx_l2w_d_masked", 21), View("dxformdx_w2l_d_masked", 21), View("dxformdx_w2w_d_masked", 21),
		};

		u32		FindXFormChainName(CStringView name) { return FindIn(kXFormChainNames, 2 * kXFormConversionCount, name); }
		u32		FindDXFormDXName(CStringView name) { return FindIn(kDXFormDXNames, kXFormConversionCount, name); }
	}
}
