<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:variable name="units" select="document('units.xml')/units"/>
  <xsl:template match="/">
    <html><body><table>
      <xsl:for-each select="items/item">
        <tr><td><xsl:value-of select="@id"/></td><td><xsl:value-of select="name"/></td>
        <td><xsl:value-of select="format-number(price, '0.00')"/> <xsl:value-of select="$units/@currency"/></td></tr>
      </xsl:for-each>
    </table></body></html>
  </xsl:template>
</xsl:stylesheet>
