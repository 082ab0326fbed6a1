// What the curve and double-curve resource descriptors share: the float
// arrays of their keys, and the removal of their annotations with them.
#pragma once

#include "ps_annotation.h"

#include "hbo_base_object.h"

namespace Flarewisp
{
	namespace CurveResource
	{
		typedef HBO::TFieldArray<float>								FloatArray;
		typedef HBO::TFieldArray<HBO::TClassLink<CAnnotation>>	AnnotationArray;

		inline bool	IsOwnArray(TMemoryView<const float> view, const FloatArray &array)
		{
			return view.Data() == array.Data() && view.Count() == array.Count();
		}

		// `vectors` vectors of `to` floats: the first min(from, to) components
		// of each vector of `source` (stride `from`), the others 0. False when
		// the count does not fit or memory runs out.
		inline bool	Relayout(FloatArray &out, const FloatArray &source, u64 vectors, u32 from, u32 to)
		{
			const u64	count = vectors * to;
			if (count > 0xFFFFFFFFull || !out.Resize(count))
				return false;
			const u32	kept = from < to ? from : to;
			for (u64 v = 0; v < vectors; ++v)
			{
				for (u32 c = 0; c < to; ++c)
				{
					const u64	src = v * from + c;
					out[u32(v * to + c)] = c < kept && src < source.Count() ? source[u32(src)] : 0.0f;
				}
			}
			return true;
		}

		// Empties `owner`'s annotation list through its field `field` (an
		// edit like any other), then takes each annotation out of its file.
		inline void	RemoveAnnotations(CBaseObject &owner, u32 field, const AnnotationArray &annotations)
		{
			AnnotationArray	taken;
			if (!taken.Copy(annotations))
				taken.Clear();	// they then leave with the file, not with the descriptor
			const AnnotationArray	empty;
			if (field != kInvalidIndex && owner.Context() != nullptr)
				owner.SetField(field, &empty);
			for (HBO::TClassLink<CAnnotation> &annotation : taken)
			{
				if (annotation != nullptr)
					annotation->RemoveFromFile();
			}
		}
	}
}
