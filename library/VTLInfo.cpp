/*
 * Implements the bookmark entry's copy and its time setter, which keeps the stored time and its
 * local-time text in step.
 */
#include "VTLInfo.h"

#include "platform/clock.h"

VTLInfo::VTLInfo() = default;

VTLInfo::VTLInfo(const VTLInfo& other)
    : m_strURL(other.m_strURL),
      m_strTitle(other.m_strTitle),
      m_strFolderPath(other.m_strFolderPath),
      m_strParentFolder(other.m_strParentFolder),
      m_nLevel(other.m_nLevel),
      m_nOrder(other.m_nOrder) {
    // Setting the time through SetTime rebuilds the text from the copied value.
    SetTime(other.m_tTime);
}

VTLInfo::~VTLInfo() = default;

void VTLInfo::SetTime(std::time_t t) {
    m_tTime = t;
    const std::tm local = plat::LocalTime(t);
    char text[64];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    m_strTime = text;
}
