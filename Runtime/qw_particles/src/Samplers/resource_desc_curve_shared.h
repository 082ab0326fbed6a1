// What the curve and double-curve resource descriptors share: the float
// arrays of their keys, and the removal of their annotations with them.
#pragma once

#include "ps_annotation.h"

#include "eu_curve_descriptor.h"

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

		// Tangents that match the interpolator: none for Step and Linear, two
		// per value for Spline (kept, then zeros); `set(tangents)` writes the
		// new ones, with the curve's times and values, when they differ.
		template<typename _Set>
		void	FixupTangents(const CCurveDescriptor &curve, _Set &&set)
		{
			const u64	v = curve.m_FloatValues.Count();
			const u64	t = curve.m_FloatTangents.Count();
			const u32	interpolator = curve.m_Interpolator;
			if (interpolator == u32(CurveInterpolator_Step) || interpolator == u32(CurveInterpolator_Linear))
			{
				if (t != 0)
					set(TMemoryView<const float>());
			}
			else if (interpolator == u32(CurveInterpolator_Spline) && t != 2 * v)
			{
				FloatArray	tangents;
				if (2 * v > 0xFFFFFFFFull || !tangents.Resize(2 * v))
					return;
				for (u64 i = 0; i < 2 * v; ++i)
					tangents[u32(i)] = i < t ? curve.m_FloatTangents[u32(i)] : 0.0f;
				set(tangents.View());
			}
		}

		// Gives `curve` `b` components per key: values and tangents re-laid out
		// (handed to `set(values, tangents)` when either changed), then the
		// dimension. False when the curve already had that layout.
		template<typename _Set>
		bool	ConformKeys(CCurveDescriptor &curve, u32 b, _Set &&set)
		{
			const u32	a = curve.m_Dimension;
			if (a == b && curve.ValidateLayout())
				return false;
			const u64	k = curve.KeyCount();
			// A value type outside 1 to 4 (a damaged file) has no layout to conform to.
			if (k != 0 && b >= 1 && b <= 4)
			{
				const u64	m = k * b;
				FloatArray	values, tangents;
				const bool	newValues = curve.m_FloatValues.Count() != m && Relayout(values, curve.m_FloatValues, k, a, b);
				const u64	tangentCount = curve.m_FloatTangents.Count();
				const bool	newTangents = tangentCount != 0 && tangentCount != 2 * m && Relayout(tangents, curve.m_FloatTangents, 2 * k, a, b);
				if (newValues || newTangents)
					set(newValues ? values.View() : curve.m_FloatValues.View(), newTangents ? tangents.View() : curve.m_FloatTangents.View());
			}
			curve.m_Dimension = b;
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
