<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="windows-1250" indent="yes"/>
  <xsl:template match="/items">
    <names count="{count(item)}">
      <xsl:for-each select="item"><n><xsl:value-of select="name"/></n></xsl:for-each>
    </names>
  </xsl:template>
</xsl:stylesheet>
