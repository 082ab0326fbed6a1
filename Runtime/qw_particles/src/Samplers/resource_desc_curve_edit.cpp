// Edits of a Curve resource descriptor: the reactions declared on its
// fields, the key setters, the re-layout of the keys when the value type
// changes and the refresh that every change of the curve's shape runs.
#include "ps_samplers_curve.h"
#include "resource_desc_curve_shared.h"

namespace Flarewisp
{
	namespace
	{
		using namespace CurveResource;
	}

	//----------------------------------------------------------------------------
	// Refresh

	void	CResourceDescriptor_Curve::_Revalidate()
	{
		// An invalid layout ends the refresh here: the cached range, the optimized curve and the
		// derived curves stay as they were until the key arrays agree again.
		if (!m_Curve.ValidateLayout())
			return;
		{
			// Compile jobs read the time range while they analyse the curve.
			CCriticalSectionScope	scope(m_OptimizedCurveLock);
			m_Curve.UpdateCachedRange();
		}
		// Runs after the scope above has closed, because _InvalidateAndRebuild takes
		// m_OptimizedCurveLock itself.
		_InvalidateAndRebuild();
	}

	bool	CResourceDescriptor_Curve::_InvalidateAndRebuild()
	{
		{
			CCriticalSectionScope	scope(m_OptimizedCurveLock);
			if (m_OptimizedCurveCache != nullptr)
				Mem::Delete(m_OptimizedCurveCache);
			m_OptimizedCurveCache = nullptr;
		}
		// True means the derived curves handled the rebuild, and the sampler descriptor is then
		// left alone.
		if (_RebuildDerivedCurves())
			return true;
		CParticleSamplerDescriptor_Curve_Default	*d = CurveSamplerDescriptor();
		if (d != nullptr)
		{
			d->m_Quality = m_Quality;
			d->Rebuild();
		}
		return false;
	}

	//----------------------------------------------------------------------------
	// Field reactions

	bool	CResourceDescriptor_Curve::_OnCurveModified()
	{
		_Revalidate();
		_Fire(m_OnCurveModified);
		return true;
	}

	bool	CResourceDescriptor_Curve::_OnLimitsModified()
	{
		// The event goes out before the optimized curve is dropped. Limits do not move the time
		// range, so _Revalidate is not needed.
		_Fire(m_OnLimitsModified);
		_InvalidateAndRebuild();
		return true;
	}

	bool	CResourceDescriptor_Curve::_OnValueTypeModified()
	{
		// ConformKeys stores the new dimension only after the setter has run, so the refreshes
		// inside the setter still work with the old one. The _Revalidate that follows is the one
		// that sees new keys and new dimension together.
		_ConformCurve(m_Curve);
		_Revalidate();
		_Fire(m_OnCurveModified);
		return _NotifyModified();
	}

	bool	CResourceDescriptor_Curve::_OnInterpolatorModified()
	{
		// A tangent change already refreshes through SetCurveKeys. The explicit rebuild covers
		// switches that leave the tangents alone, such as Step to Linear.
		_FixupTangents();
		_InvalidateAndRebuild();
		return true;
	}

	bool	CResourceDescriptor_Curve::_OnLoopModified()
	{
		_Fire(m_OnLoopModified);
		return _NotifyModified();
	}

	bool	CResourceDescriptor_Curve::_OnTimeBoundsModified()
	{
		return _NotifyModified();
	}

	//----------------------------------------------------------------------------
	// Key setters

	void	CResourceDescriptor_Curve::SetCurveKeys(TMemoryView<const float> times, TMemoryView<const float> values, TMemoryView<const float> tangents)
	{
		struct SArg { const char *m_Field; TMemoryView<const float> m_View; FloatArray *m_Member; };
		const SArg	args[3] =
		{
			{ "Times", times, &m_Curve.m_Times },
			{ "FloatValues", values, &m_Curve.m_FloatValues },
			{ "FloatTangents", tangents, &m_Curve.m_FloatTangents },
		};
		for (const SArg &arg : args)
		{
			// A view of the member itself means "keep this array"; SetKeyValue and SetKeyTangent
			// rely on it to write one array only.
			if (IsOwnArray(arg.m_View, *arg.m_Member))
				continue;
			FloatArray	copy;
			// An empty view leaves `copy` empty and so clears the member; a failed copy skips this
			// array but not the others.
			if (arg.m_View.Count() != 0 && arg.m_View.Data() != nullptr && !copy.Copy(arg.m_View))
				continue;	// left unchanged
			const u32	field = _Field(arg.m_Field);
			if (field != kInvalidIndex && Context() != nullptr)
				SetField(field, &copy);
			else
			{
				// A descriptor outside any file: the same store and reaction.
				*arg.m_Member = static_cast<FloatArray&&>(copy);
				_OnCurveModified();
			}
		}
		// Going from 2 to 3 keys, the first write leaves 3 times beside the values of 2 keys, so
		// refreshes inside the loop can meet a mismatch. This last one runs with all arrays in
		// place.
		_Revalidate();
		_Fire(m_OnCurveModified);
	}

	void	CResourceDescriptor_Curve::SetKeyValue(u32 key, const CFloat4 &value)
	{
		// Edited in a copy: SetCurveKeys compares addresses, so values changed in place would
		// count as unchanged and cause no reaction.
		FloatArray	values;
		if (!values.Copy(m_Curve.m_FloatValues))
			return;
		const u32	d = m_ValueType <= 4 ? m_ValueType : 4;
		for (u32 c = 0; c < d; ++c)
		{
			// Component 1 of key 2 in a Float3 curve is 2 * 3 + 1 = 7. The 64-bit index cannot
			// wrap, and a key past the end writes nothing.
			const u64	i = u64(key) * m_ValueType + c;
			if (i < values.Count())
				values[u32(i)] = value[c];
		}
		SetCurveKeys(m_Curve.m_Times.View(), values.View(), m_Curve.m_FloatTangents.View());
	}

	void	CResourceDescriptor_Curve::SetKeyTangent(u32 key, const CFloat4 &tangent)
	{
		if (m_Curve.m_FloatTangents.Empty())
			return;
		FloatArray	tangents;
		if (!tangents.Copy(m_Curve.m_FloatTangents))
			return;
		const u32	d = m_ValueType <= 4 ? m_ValueType : 4;
		for (u32 side = 0; side < 2; ++side)
		{
			for (u32 c = 0; c < d; ++c)
			{
				// Each key has two tangents side by side, and both receive the same value. Key 1
				// of a Float3 curve fills floats 6 to 8, then 9 to 11.
				const u64	i = (2 * u64(key) + side) * m_ValueType + c;
				if (i < tangents.Count())
					tangents[u32(i)] = tangent[c];
			}
		}
		SetCurveKeys(m_Curve.m_Times.View(), m_Curve.m_FloatValues.View(), tangents.View());
	}

	//----------------------------------------------------------------------------
	// Tangents and re-layout

	void	CResourceDescriptor_Curve::_FixupTangents()
	{
		CurveResource::FixupTangents(m_Curve, [this](TMemoryView<const float> tangents)
		{
			SetCurveKeys(m_Curve.m_Times.View(), m_Curve.m_FloatValues.View(), tangents);
		});
	}

	void	CResourceDescriptor_Curve::_BroadcastCurveChange(const CCurveDescriptor &curve)
	{
		// By index, re-reading the count: a listener may remove itself.
		const TArray<SCurveListener>	&entries = curve.m_Listeners.m_Entries;
		for (u32 i = 0; i < entries.Count(); ++i)
		{
			// Copied, because the callback may remove its own entry and shift the array under a
			// reference.
			const SCurveListener	entry = entries[i];
			if (entry.m_OnChanged != nullptr)
				entry.m_OnChanged(entry.m_Owner, &curve);
		}
	}

	void	CResourceDescriptor_Curve::_ConformCurve(CCurveDescriptor &curve)
	{
		// Only the own curve's keys are written back through the setter.
		const bool	conformed = CurveResource::ConformKeys(curve, m_ValueType, [&](TMemoryView<const float> values, TMemoryView<const float> tangents)
		{
			if (&curve == &m_Curve)
				SetCurveKeys(curve.m_Times.View(), values, tangents);
		});
		if (conformed && !curve.m_Listeners.m_Entries.Empty())
			_BroadcastCurveChange(curve);
	}

	void	CResourceDescriptor_Curve::_OnCurveDimensionChanged(const CCurveDescriptor *curve)
	{
		// The comparison ends recursion: _OnValueTypeModified may broadcast, and a call that comes
		// back here finds both dimensions equal.
		if (curve != nullptr && curve->m_Dimension != m_ValueType)
		{
			const u32	dimension = curve->m_Dimension;
			const u32	field = _Field("ValueType");
			if (field != kInvalidIndex && Context() != nullptr)
				SetField(field, &dimension);
			else
			{
				m_ValueType = dimension;
				_OnValueTypeModified();
			}
		}
		_NotifyModified();
	}
}
